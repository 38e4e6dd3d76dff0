// Abort in the error dialog ends the program at once, also when the dialog stands
// over the Setup dialog: the handler under it goes no further, and nothing more is
// written or sent. Abort ends the program, so this test has a process of its own.
#include "testforms.h"
#include "testsupport.h"
#include "ui/portsetupdialog.h"

#include <QFile>
#include <QtTest>

using namespace testsupport;

class TestAbort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void hangUpOverSetupThenAbort();

private:
    TempConfigHome m_home;
};

void TestAbort::hangUpOverSetupThenAbort()
{
    Pty pty, spare;
    // Blanks around the value: a store would rewrite the line, so any store shows.
    // The reopen switched off: the lost device is told in the error dialog.
    const QByteArray mine =
        "; mine\n[Link]\nReconnect=false\n[Communication]\nPort = " + pty.slavePath().toUtf8() +
        " \n";
    QDir().mkpath(QFileInfo(m_home.settingsFile()).absolutePath());
    const auto settings = [this] {
        QFile f(m_home.settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    {
        QFile f(m_home.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    QStringList shown;
    pivotrix::setErrorPresenter([&shown](const QString &message) {
        shown << message;
        return pivotrix::ErrorChoice::Abort;
    });

    Forms f;
    f.main->show();
    QTest::mouseClick(f.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY(f.serial().active());

    bool overSetup = false;
    onNextModal([&](QWidget *dialog) {
        overSetup = qobject_cast<pivotrix::PortSetupDialog *>(dialog) != nullptr;
        pty.hangUp(); // the device goes while the operator is in the Setup dialog
        QTRY_COMPARE(shown.size(), 1);
    });
    QTest::mouseClick(f.mainControl("btnComSetup"), Qt::LeftButton);
    QVERIFY(overSetup);
    QVERIFY(shown.first().contains(QLatin1String("was disconnected or stopped answering")));
    QVERIFY(pivotrix::abortRequested());
    QCOMPARE(settings(), mine);

    // Whatever reaches the windows before the program is gone does nothing.
    f.serial().setDevice(spare.slavePath());
    QTest::mouseClick(f.mainControl("btnOpen"), Qt::LeftButton);
    QTest::mouseClick(f.mainControl("btnGetFW"), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(!f.serial().active());
    QCOMPARE(spare.drain(), QByteArray());
    QCOMPARE(settings(), mine);
    QCOMPARE(shown.size(), 1);
    pivotrix::setErrorPresenter({});
}

QTEST_MAIN(TestAbort)
#include "tst_abort.moc"
