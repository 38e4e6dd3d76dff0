// Every button of the main window, the console and the Antenna window, as the windows
// themselves hold them, is clicked the way the operator does and must do what it is
// there for. A button this table does not know fails, and so does a row whose button
// is gone: a new button cannot go untested, nor a click that nothing is bound to.
#include "sessiontest.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <map>

using namespace testsupport;

namespace {

// The windows a button may live in, by the name a row gives them.
QWidget *windowNamed(const Forms &f, const QByteArray &name)
{
    if (name == "main")
        return f.main.get();
    if (name == "console")
        return f.debug.get();
    if (name == "antenna")
        return f.windows.frmAntenna.get();
    return nullptr;
}

const QByteArray windowNames[] = {"main", "console", "antenna"};

// What the operator does before the click, and what the click must have done.
struct Expectation
{
    std::function<void(Session &)> before;
    std::function<void(Session &)> after;
};

// The click sends one line that starts with prefix (the whole line when it ends in CR LF).
std::function<void(Session &)> sends(const QByteArray &prefix)
{
    return [prefix](Session &s) {
        QByteArray line = s.pty.receive(prefix.size());
        while (!line.endsWith("\r\n")) {
            const QByteArray more = s.pty.receive(1);
            if (more.isEmpty())
                break;
            line += more;
        }
        QVERIFY2(line.startsWith(prefix) && line.endsWith("\r\n"),
                 qPrintable(QStringLiteral("expected %1, sent \"%2\"")
                                .arg(QString::fromLatin1(prefix.trimmed()),
                                     QString::fromLatin1(line.trimmed()))));
    };
}

const std::map<QByteArray, Expectation> &expectations()
{
    static bool dialogShown = false;
    static const std::map<QByteArray, Expectation> table = {
        {"main/btnGetFW", {{}, sends("\\?CV\r\n")}},
        {"main/btnInitEEPROM", {{}, sends("\\E\r\n")}},
        {"main/btnSaveEEPROM", {{}, sends("\\Q\r\n")}},
        {"main/btnSetQRA", {{}, sends("\\GJO59fb\r\n")}},
        {"main/Button3", {{}, sends("\\A180\r\n")}},
        {"main/Button4", {{}, sends("\\B0\r\n")}},
        {"main/btnSetUTC", {{}, sends("\\O")}},
        {"main/btnOpen", {{}, [](Session &s) { QVERIFY(!s.forms.serial().active()); }}},
        {"main/btnComSetup",
         {[](Session &) {
              dialogShown = false;
              onNextModal([](QWidget *w) {
                  dialogShown = qobject_cast<QDialog *>(w) != nullptr;
                  w->close();
              });
          },
          [](Session &) { QTRY_VERIFY(dialogShown); }}},
        {"main/Button2", {{}, [](Session &s) { QTRY_VERIFY(s.forms.debug->isVisible()); }}},
        {"main/btnAntenna",
         {{}, [](Session &s) { QTRY_VERIFY(s.forms.windows.frmAntenna->isVisible()); }}},
        {"main/Button1", {{}, [](Session &s) { QTRY_VERIFY(!s.forms.main->isVisible()); }}},
        {"console/Button1", {{}, [](Session &s) { QTRY_VERIFY(!s.forms.debug->isVisible()); }}},
        {"console/Button2", {{}, sends("\\D\r\n")}},
        {"console/Button3",
         {[](Session &s) {
              QTest::keyClicks(s.forms.consoleControl("Edit1"), QStringLiteral("\\?AZ"));
          },
          sends("\\?AZ\r\n")}},
        {"console/chkTrackers", {{}, [](Session &s) { QVERIFY(s.forms.debug->showsTrackers()); }}},
        {"antenna/btnRead", {{}, sends("C2\r\n")}},
        {"antenna/btnStop", {{}, sends("S\r\n")}},
        {"antenna/chkShare",
         {[](Session &s) {
              // Any free port, offered again by the box, as after --share 127.0.0.1:0.
              s.forms.windows.startSharing(QStringLiteral("127.0.0.1:0"));
              s.forms.windows.stopSharing();
          },
          [](Session &s) { QVERIFY(s.forms.windows.shareServer.isListening()); }}},
    };
    return table;
}

// A button by what tells it apart in its window: its name, else its caption.
QByteArray buttonKey(const QAbstractButton *button)
{
    return (button->objectName().isEmpty() ? button->text() : button->objectName()).toUtf8();
}

} // namespace

class TestButtons : public SessionTest
{
    Q_OBJECT

private slots:
    void everyButtonDoesItsJob_data();
    void everyButtonDoesItsJob();
};

void TestButtons::everyButtonDoesItsJob_data()
{
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<QByteArray>("button");
    ErrorLog errors;
    Forms forms;
    std::map<QByteArray, Expectation> unmet = expectations();
    for (const QByteArray &name : windowNames) {
        for (const QAbstractButton *b :
             windowNamed(forms, name)->findChildren<QAbstractButton *>()) {
            const QByteArray key = name + '/' + buttonKey(b);
            unmet.erase(key);
            QTest::newRow(key.constData()) << name << buttonKey(b);
        }
    }
    // Rows whose button is gone: they fail below.
    for (const auto &row : unmet) {
        const qsizetype slash = row.first.indexOf('/');
        QTest::newRow(row.first.constData()) << row.first.left(slash) << row.first.mid(slash + 1);
    }
}

void TestButtons::everyButtonDoesItsJob()
{
    QFETCH(QByteArray, window);
    QFETCH(QByteArray, button);
    const auto expected = expectations().find(window + '/' + button);
    QVERIFY2(expected != expectations().end(),
             "a button with no test here: add what its click must do to the table");

    QWidget *w = windowNamed(m_session->forms, window);
    QAbstractButton *clicked = nullptr;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        if (buttonKey(b) == button)
            clicked = b;
    QVERIFY2(clicked, "no such button in the window: drop its row");

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    if (expected->second.before)
        expected->second.before(*m_session);
    if (auto *box = qobject_cast<QCheckBox *>(clicked))
        tick(box);
    else
        QTest::mouseClick(clicked, Qt::LeftButton);
    expected->second.after(*m_session);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_session->errors.messages.join(u'|'), QString());
    QCOMPARE(m_session->errors.notices.join(u'|'), QString());
}

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
