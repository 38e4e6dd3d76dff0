// The debug console: free entry, the catalogue, the debug toggle, copying the log,
// hiding, and replies arriving in order behind the commands that caused them.
#include "link/sessionrecord.h"
#include "link/settingsfile.h"
#include "sessiontest.h"
#include "testsupport.h"
#include "ui/catalogue.h"
#include "ui/logmemo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QWheelEvent>
#include <QtTest>

#include <tuple>

using namespace testsupport;

namespace {

// Types the path into Qt's own file dialog and presses Save, as the operator does.
void saveInDialog(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->selectAll();
    QTest::keyClicks(name, path);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    // Qt's own dialog may take a first press only to settle the folder it lists, as
    // an operator who presses again sees.
    for (int press = 0; press < 5 && dialog->isVisible(); ++press) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        QTest::qWait(100);
    }
}

// "Exit" asks the event loop to end, and until one has run, every modal window after
// it would close at once: the next tests need theirs.
void clearExitRequest()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

class TestConsole : public SessionTest
{
    Q_OBJECT

private slots:
    void startState();
    void sendAndEmptySend();
    void debugToggle();
    void failedSendKeepsState();
    void copyWholeLog();
    void hiddenConsoleKeepsFilling();
    void repliesFollowTheirCommand();
    void resizeKeepsAnchors();
    void typedNotesStayApart_data();
    void typedNotesStayApart();
    void noteTypedWhileLinesArrive();
    void shownLinesGiveBackLayouts_data();
    void shownLinesGiveBackLayouts();
    void batchPassesByWithoutLayouts();
    void unfinishedReplyLeavesViewAlone();
    void pickFromList_data();
    void pickFromList();
    void tabLeavesLog_data();
    void tabLeavesLog();
    void catalogueEnterAddsNoRow_data();
    void catalogueEnterAddsNoRow();
    void closedPortGivesNotice_data();
    void closedPortGivesNotice();
    void smallestConsoleKeepsEveryControl_data();
    void smallestConsoleKeepsEveryControl();
    void dumpColumnsLineUp();
    void catalogueListShowsWholeRows_data();
    void catalogueListShowsWholeRows();
    void copyMessageAfterThePress();
    void ctrlSSavesWhatTheLogShows();
    void copyLeavesCaretSelectionAndView_data();
    void copyLeavesCaretSelectionAndView();
    void ctrlCCopiesPlainText_data();
    void ctrlCCopiesPlainText();
    void boundKeepsNewestLines_data();
    void boundKeepsNewestLines();
    void selectionStaysWhileLinesLeave();
    void boundFromSettings_data();
    void boundFromSettings();
    void readingBackWhileLinesArrive_data();
    void readingBackWhileLinesArrive();
    void catalogueListPaintedInColumns();
    void noticeLeavesTheOtherWindowFree();
    void trackerPollsLeaveTheOperatorInView();
    void linesWhileHiddenShownAtTheEnd();
    void arrivingLinesPaintedWhole_data();
    void arrivingLinesPaintedWhole();
    void loggedLinesStay_data();
    void loggedLinesStay();
    void notesUndo();
    void notesKeptInRecord();
    void leavingWithUnkeptNotesAsks_data();
    void leavingWithUnkeptNotesAsks();
    void shownConsoleFollowsTheEnd_data();
    void shownConsoleFollowsTheEnd();
    void enterSendsUpDownRecall();
    void debugButtonFollowsTheDump();
    void scrollBarComesWithTheLines();
    void scrollBarGoesWithTheLinesOnceItsPaceIsNear();

private:
    QStringList recordLines() const;
    void showConsole();
    QPlainTextEdit *memo() const
    {
        return m_session->forms.consoleControl<QPlainTextEdit>("memCommands");
    }
    QLineEdit *entry() const { return m_session->forms.consoleControl<QLineEdit>("Edit1"); }
    QComboBox *combo() const { return m_session->forms.consoleControl<QComboBox>("ComboBox1"); }
};

void TestConsole::startState()
{
    QCOMPARE(m_session->forms.log(), QString());
    QCOMPARE(entry()->text(), QString());
    QCOMPARE(combo()->currentText(), QStringLiteral("VESK COMMANDS"));
    QCOMPARE(combo()->count(), pivotrix::commandCatalogue().size());
    QCOMPARE(m_session->forms.consoleControl<QPushButton>("Button2")->text(),
             QStringLiteral("Debug On"));
    QCOMPARE(m_session->forms.debug->size(), QSize(587, 606));
    // Tab reaches every control, once.
    QStringList reached = tabOrder(m_session->forms.debug.get());
    QStringList all = tabControls(m_session->forms.debug.get());
    reached.sort();
    all.sort();
    QCOMPARE(reached, all);
}

void TestConsole::sendAndEmptySend()
{
    combo()->setCurrentIndex(87);
    m_session->forms.clickConsole("Button3");
    QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    QCOMPARE(entry()->text(), QString());
    m_session->forms.clickConsole("Button3");
    QCOMPARE(m_session->pty.receive(2), QByteArray("\r\n"));
    QCOMPARE(m_session->forms.log(), QStringLiteral("\\?CV\n\n"));
}

void TestConsole::debugToggle()
{
    auto *button = m_session->forms.consoleControl<QPushButton>("Button2");
    button->click();
    QCOMPARE(m_session->pty.receive(4), QByteArray("\\D\r\n"));
    QCOMPARE(button->text(), QStringLiteral("Debug Off"));
    QVERIFY(m_session->forms.debug->debugActive());
    button->click();
    QCOMPARE(m_session->pty.receive(4), QByteArray("\\D\r\n"));
    QCOMPARE(button->text(), QStringLiteral("Debug On"));
    QVERIFY(!m_session->forms.debug->debugActive());
}

void TestConsole::failedSendKeepsState()
{
    m_session->forms.clickMain("btnOpen"); // closed now
    entry()->setText(QStringLiteral("\\?AZ"));
    m_session->forms.clickConsole("Button3");
    QCOMPARE(entry()->text(), QStringLiteral("\\?AZ")); // nothing typed is lost
    m_session->forms.clickConsole("Button2");
    QCOMPARE(m_session->forms.consoleControl<QPushButton>("Button2")->text(),
             QStringLiteral("Debug On"));
    QVERIFY(!m_session->forms.debug->debugActive());
    QCOMPARE(m_session->errors.notices.size(), 2);
    QCOMPARE(m_session->forms.log(), QString());
}

void TestConsole::copyWholeLog()
{
    auto *memo = m_session->forms.consoleControl<QPlainTextEdit>("memCommands");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QString shown;
    const auto closeBox = [&shown](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        shown = box->text();
        box->accept();
    };

    onNextModal(closeBox); // empty log: nothing to copy, and it says so
    QTest::mouseClick(memo->viewport(), Qt::RightButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QTRY_VERIFY(shown.contains(QLatin1String("empty")));

    m_session->forms.clickMain("btnGetFW");
    m_session->pty.send("\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n");
    QTRY_VERIFY(m_session->forms.log().contains(QLatin1String("OKCV")));
    const QString log = m_session->forms.log();

    QTest::mouseClick(memo->viewport(), Qt::LeftButton); // does nothing of the kind
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    onNextModal(closeBox);
    QTest::mouseClick(memo->viewport(), Qt::RightButton);
    QTRY_COMPARE(shown, QStringLiteral("All information copied to clipboard!"));
    QCOMPARE(QGuiApplication::clipboard()->text(), log);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(),
             QStringList{QStringLiteral("text/plain")});
    QVERIFY(!memo->textCursor().hasSelection()); // copied, not left selected
}

void TestConsole::hiddenConsoleKeepsFilling()
{
    m_session->forms.main->show();
    m_session->forms.clickMain("Button2");
    entry()->setText(QStringLiteral("kept"));
    combo()->setEditText(QStringLiteral("typed"));
    entry()->setText(QStringLiteral("kept"));
    m_session->forms.consoleControl<QPushButton>("Button2")->click();
    m_session->pty.receive(4);
    m_session->forms.clickConsole("Button1");
    QVERIFY(!m_session->forms.debug->isVisible());

    m_session->pty.send("AZ=180\r\n");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("\\D\nAZ=180\n"));
    m_session->forms.clickMain("Button2");
    QVERIFY(m_session->forms.debug->isVisible());
    QCOMPARE(entry()->text(), QStringLiteral("kept"));
    QCOMPARE(combo()->currentText(), QStringLiteral("typed"));
    QCOMPARE(m_session->forms.consoleControl<QPushButton>("Button2")->text(),
             QStringLiteral("Debug Off"));
}

void TestConsole::repliesFollowTheirCommand()
{
    m_session->forms.clickMain("btnGetFW");
    QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    // The controller's echo and reply, in pieces and in one burst.
    for (const char *piece : {"\\?", "CV\r", "\r", "\n\\!OKCV2023", ".10.06.2200\r", "\n"}) {
        m_session->pty.send(piece);
        QTest::qWait(15);
    }
    m_session->forms.clickMain("btnSetQRA");
    QCOMPARE(m_session->pty.receive(10), QByteArray("\\GJO59fb\r\n"));
    m_session->pty.send("\\GJO59FB\r\r\nCoordinates set to: 59.0625 16.0417\r\n");
    const QString expected =
        QStringLiteral("\\?CV\n\\?CV\n\n\\!OKCV2023.10.06.2200\n"
                       "\\GJO59fb\n\\GJO59FB\n\nCoordinates set to: 59.0625 16.0417\n");
    QTRY_COMPARE(m_session->forms.log(), expected);

    // A reply that has come but not been read yet when the operator clicks (the
    // program had no moment to read it) is still logged before the next echo.
    m_session->pty.send("AZ=180\r\n");
    QTest::mouseClick(m_session->forms.mainControl("btnGetFW"), Qt::LeftButton);
    QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    QTRY_COMPARE(m_session->forms.log(), expected + QStringLiteral("AZ=180\n\\?CV\n"));
}

void TestConsole::resizeKeepsAnchors()
{
    TfrmDebug &w = *m_session->forms.debug;
    w.show();
    auto *memo = m_session->forms.consoleControl("memCommands");
    auto *close = m_session->forms.consoleControl("Button1");
    QCOMPARE(memo->geometry(), QRect(8, 8, 571, 522));
    QCOMPARE(close->geometry(), QRect(504, 571, 75, 25));
    QCOMPARE(combo()->geometry(), QRect(8, 540, 328, 23));
    w.resize(587 + 100, 606 + 50);
    QCOMPARE(memo->geometry(), QRect(8, 8, 671, 572));
    QCOMPARE(close->geometry(), QRect(604, 621, 75, 25));
    QCOMPARE(combo()->geometry(), QRect(108, 590, 328, 23));
}

// A tracker polling once a second for a minute: the console shows just what it showed
// before, the operator's command and its reply, pixel for pixel; the record has every
// poll, marked with who asked. Asked for, the polls are shown, marked too.
void TestConsole::trackerPollsLeaveTheOperatorInView()
{
    showConsole();
    QTest::keyClicks(entry(), QStringLiteral("\\?CV"));
    QTest::mouseClick(m_session->forms.consoleControl("Button3"), Qt::LeftButton);
    QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    m_session->pty.send("\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n");
    QTRY_VERIFY(m_session->forms.log().endsWith(u"\\!OKCV2023.10.06.2200\n"));

    pivotrix::Windows &w = m_session->forms.windows;
    w.startSharing(QStringLiteral("127.0.0.1:0"));
    QTcpSocket tracker;
    tracker.connectToHost(QHostAddress::LocalHost, w.shareServer.port());
    QVERIFY(tracker.waitForConnected(10000));
    const QString name = QStringLiteral("127.0.0.1:%1").arg(tracker.localPort());
    QTRY_VERIFY(m_session->forms.log().endsWith(
        QStringLiteral("--- Tracker %1 connected ---\n").arg(name)));
    QCoreApplication::processEvents();
    const QImage before = memo()->viewport()->grab().toImage();

    const auto poll = [&] {
        tracker.write("p\n");
        QCOMPARE(m_session->pty.receive(4), QByteArray("C2\r\n"));
        m_session->pty.send("AZ=180EL=045\r\n");
        QTRY_VERIFY(tracker.bytesAvailable() > 0);
        QCOMPARE(tracker.readAll(), QByteArray("180.00\n45.00\n"));
    };
    for (int second = 0; second < 60; ++second)
        poll();
    QCoreApplication::processEvents();
    QCOMPARE(memo()->viewport()->grab().toImage(), before);

    QFile record(m_session->forms.windows.record->currentPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QString kept = QString::fromUtf8(record.readAll());
    const QString mark = u'[' + name + QStringLiteral("] ");
    // Each poll and its reply with the tracker's name, the one sent, the other received.
    const QString who = QRegularExpression::escape(name);
    QCOMPARE(kept.count(QRegularExpression(QStringLiteral("> \\[%1\\] C2\\n\\S+ < \\[%1\\] "
                                                          "AZ=180EL=045\\n")
                                               .arg(who))),
             60);
    QVERIFY(kept.contains(QStringLiteral("\\?CV\n")));
    QVERIFY(!kept.contains(mark + QStringLiteral("\\?CV")));

    QTest::mouseClick(m_session->forms.consoleControl("chkTrackers"), Qt::LeftButton);
    poll();
    QTRY_VERIFY(m_session->forms.log().endsWith(mark + QStringLiteral("C2\n") + mark +
                                                QStringLiteral("AZ=180EL=045\n")));
    QCOMPARE(m_session->forms.log().count(QStringLiteral("C2\n")), 1);
    QCOMPARE(m_session->errors.messages, QStringList());
}

void TestConsole::showConsole()
{
    m_session->forms.main->show();
    QTest::mouseClick(m_session->forms.mainControl("Button2"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowActive(m_session->forms.debug.get()));
}

// The log is the operator's notepad too: whatever is typed or deleted at its end,
// the next echo or reply is a line of its own, and the note stays as typed; a note
// not yet ended with Return stays last, the lines going in above it.
void TestConsole::typedNotesStayApart_data()
{
    QTest::addColumn<QTestEventList>("typing");
    QTest::addColumn<bool>("reply"); // else an echo
    QTest::addColumn<QString>("expected");

    QTestEventList note;
    note.addKeyClicks(QStringLiteral("note"));
    QTestEventList lastBreakDeleted;
    lastBreakDeleted.addKeyClick(Qt::Key_Backspace);
    // The second Backspace would take the controller's "0": refused, and what is
    // typed then goes on a note line of its own.
    QTestEventList cutIntoLine = lastBreakDeleted;
    cutIntoLine.addKeyClick(Qt::Key_Backspace);
    cutIntoLine.addKeyClicks(QStringLiteral("9 x"));
    QTestEventList ownLine = note;
    ownLine.addKeyClick(Qt::Key_Return);

    QTest::newRow("note, echo") << note << false << "AZ=180\n\\?CV\nnote";
    QTest::newRow("note, reply") << note << true << "AZ=180\nOK\nnote";
    QTest::newRow("last break deleted, echo") << lastBreakDeleted << false << "AZ=180\n\\?CV\n";
    QTest::newRow("into the line, reply") << cutIntoLine << true << "AZ=180\nOK\n9 x";
    QTest::newRow("note ended by Return, echo") << ownLine << false << "AZ=180\nnote\n\\?CV\n";
    QTest::newRow("nothing typed, reply") << QTestEventList() << true << "AZ=180\nOK\n";
}

void TestConsole::typedNotesStayApart()
{
    QFETCH(QTestEventList, typing);
    QFETCH(bool, reply);
    QFETCH(QString, expected);

    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    typing.simulate(memo());
    if (reply) {
        m_session->pty.send("OK\r");
    } else {
        QTest::mouseClick(m_session->forms.mainControl("btnGetFW"), Qt::LeftButton);
        QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    }
    QTRY_COMPARE(m_session->forms.log(), expected);
    QVERIFY(memo()->textCursor().atEnd());
}

// A pick from the list fills the entry each time, also when the row picked is the
// one already shown: the operator picks, sends, and picks the same command again.
// Typing into the combo fills it as well. Neither sends anything by itself.
void TestConsole::pickFromList_data()
{
    QTest::addColumn<QString>("way"); // mouse, keys (rows of the list) or typing
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::newRow("mouse") << "mouse" << 87 << QString() << "\\?CV";
    QTest::newRow("mouse, Yaesu row") << "mouse" << 1 << QString() << "B";
    QTest::newRow("mouse, Yaesu row with a blank") << "mouse" << 12 << QString() << "Wxxx yyy";
    QTest::newRow("mouse, Yaesu header") << "mouse" << 0 << QString() << "YaesuCommandsGS-";
    QTest::newRow("keys") << "keys" << 26 << QString() << "\\Ax[xxx][.][xxxx]";
    QTest::newRow("typing") << "typing" << -1 << "m 9"
                            << "m9";
}

void TestConsole::pickFromList()
{
    QFETCH(QString, way);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, command);

    showConsole();
    QComboBox *box = combo();
    const auto pick = [&] {
        if (way == u"typing") {
            box->lineEdit()->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, typed);
            return;
        }
        if (way == u"mouse") {
            box->showPopup();
            QAbstractItemView *list = box->view();
            QVERIFY(QTest::qWaitForWindowExposed(list->window()));
            const QModelIndex index = list->model()->index(row, 0);
            list->scrollTo(index);
            const QPoint at = list->visualRect(index).center();
            QTest::mouseMove(list->viewport(), at);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::keyClick(box, Qt::Key_F4); // opens the list
            QAbstractItemView *list = box->view();
            QVERIFY(QTest::qWaitForWindowExposed(list->window()));
            // Down from the current row to the wanted one, at most once per pick.
            for (int i = box->currentIndex(); i < row; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        }
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(box->currentIndex(), row);
    };

    pick();
    QCOMPARE(entry()->text(), command);
    QTest::qWait(20);
    QCOMPARE(m_session->pty.drain(), QByteArray()); // a pick sends nothing
    QTest::mouseClick(m_session->forms.consoleControl("Button3"), Qt::LeftButton);
    QCOMPARE(m_session->pty.receive(command.toUtf8().size() + 2), command.toUtf8() + "\r\n");
    QCOMPARE(entry()->text(), QString());

    pick(); // the same again
    QCOMPARE(entry()->text(), command);
    QTest::qWait(20);
    QCOMPARE(m_session->pty.drain(), QByteArray());
}

// Tab in the log moves on along the console's tab order; it types nothing.
void TestConsole::tabLeavesLog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("next");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << "Button2";
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << "Button1";
}

void TestConsole::tabLeavesLog()
{
    QFETCH(int, key);
    QFETCH(QString, next);

    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), memo());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                    key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
    QCOMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
}

// Enter in the catalogue's field keeps the catalogue as it is: what was typed is no
// new row, and it is in the entry, as typing puts it there.
void TestConsole::catalogueEnterAddsNoRow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::newRow("note") << "my note"
                          << "mynote";
    QTest::newRow("command") << "\\?AZ"
                             << "\\?AZ";
    QTest::newRow("row in other case") << "vesk commands"
                                       << "veskcommands";
}

void TestConsole::catalogueEnterAddsNoRow()
{
    QFETCH(QString, typed);
    QFETCH(QString, command);

    showConsole();
    const QStringList rows = pivotrix::commandCatalogue();
    QLineEdit *field = combo()->lineEdit();
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(entry()->text(), command);
        QCOMPARE(combo()->count(), rows.size());
        for (int row = 0; row < combo()->count(); ++row)
            QCOMPARE(combo()->itemText(row), rows[row]);
    }
    QTest::qWait(20);
    QCOMPARE(m_session->pty.drain(), QByteArray()); // nor is anything sent
}

// A command while the port is closed is a forgotten click, not a fault: a plain
// notice with OK alone; nothing goes out or into the log, and the entry and the debug
// button stay as they were.
void TestConsole::closedPortGivesNotice_data()
{
    QTest::addColumn<bool>("console");
    QTest::addColumn<QByteArray>("button");
    // Every button that sends, of the main window and the console: the same promise for
    // each.
    QTest::newRow("Firmware version") << false << QByteArray("btnGetFW");
    QTest::newRow("Init EEPROM") << false << QByteArray("btnInitEEPROM");
    QTest::newRow("Save Settings to EEProm") << false << QByteArray("btnSaveEEPROM");
    QTest::newRow("Set Locator") << false << QByteArray("btnSetQRA");
    QTest::newRow("Align Az") << false << QByteArray("Button3");
    QTest::newRow("Align El") << false << QByteArray("Button4");
    QTest::newRow("Set time (UTC)") << false << QByteArray("btnSetUTC");
    QTest::newRow("Send") << true << QByteArray("Button3");
    QTest::newRow("Debug On") << true << QByteArray("Button2");
}

void TestConsole::closedPortGivesNotice()
{
    QFETCH(bool, console);
    QFETCH(QByteArray, button);

    showConsole();
    QTest::mouseClick(m_session->forms.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY(!m_session->forms.serial().active());
    pivotrix::setNoticePresenter({}); // the real box
    QTest::keyClicks(entry(), QStringLiteral("\\?AZ"));

    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    onNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QWidget *clicked = console ? m_session->forms.consoleControl(button.constData())
                               : m_session->forms.mainControl(button.constData());
    QTest::mouseClick(clicked, Qt::LeftButton);
    QTRY_VERIFY(!text.isEmpty());
    QVERIFY2(text.startsWith(QLatin1String(
                 "The port is not open, so the command was not sent; press \"Open COM\" first")),
             qPrintable(text));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QMessageBox::Ok);
    QVERIFY(m_session->errors.messages.isEmpty());
    QCOMPARE(m_session->forms.log(), QString());
    QCOMPARE(entry()->text(), QStringLiteral("\\?AZ"));
    QCOMPARE(m_session->forms.consoleControl<QPushButton>("Button2")->text(),
             QStringLiteral("Debug On"));
    QVERIFY(!m_session->forms.debug->debugActive());
    QCOMPARE(m_session->pty.drain(), QByteArray());
}

// However small the operator drags it, every control of the bottom rows stays whole
// inside the console, and some log stays above them.
void TestConsole::smallestConsoleKeepsEveryControl_data()
{
    QTest::addColumn<QSize>("dragged");
    QTest::newRow("270x300") << QSize(270, 300);
    QTest::newRow("1x1") << QSize(1, 1);
    QTest::newRow("narrow, tall") << QSize(100, 900);
}

void TestConsole::smallestConsoleKeepsEveryControl()
{
    QFETCH(QSize, dragged);
    showConsole();
    TfrmDebug &w = *m_session->forms.debug;
    w.resize(dragged);
    QTRY_COMPARE(w.windowHandle()->size(), w.size());
    QWidget *log = memo();
    const char *bottom[] = {"ComboBox1", "Button2", "Edit1", "Button3", "Button1"};
    for (const char *name : bottom) {
        QWidget *control = m_session->forms.consoleControl(name);
        QVERIFY2(w.rect().contains(control->geometry()), name);
        QVERIFY2(control->geometry().top() > log->geometry().bottom(), name);
    }
    QVERIFY(w.rect().contains(log->geometry()));
    QVERIFY(memo()->viewport()->height() >= 2 * memo()->fontMetrics().lineSpacing());
}

// The debug dump's tab-separated fields and the catalogue's padded column line up:
// both are shown in a fixed-pitch font at the window's size, the log with a tab stop
// every 8 characters.
void TestConsole::dumpColumnsLineUp()
{
    showConsole();
    m_session->pty.send("a\tAZ\r"
                        "abcdefg\tAZ\r"
                        "abcdefgh\tAZ\r"
                        "abcdefghijklmnop|\r"
                        "iiiiiiii|\r"
                        "MMMMMMMM|\r");
    QTRY_COMPARE(memo()->document()->blockCount(), 7);
    const auto xOf = [this](int line, int column) {
        QTextCursor at(memo()->document()->findBlockByNumber(line));
        at.setPosition(at.position() + column);
        return memo()->cursorRect(at).left();
    };
    const int column8 = xOf(3, 8), column16 = xOf(3, 16);
    QVERIFY(column16 > column8);
    QCOMPARE(xOf(0, 2), column8);  // "a" then a tab: column 8
    QCOMPARE(xOf(1, 8), column8);  // "abcdefg" then a tab: column 8 too
    QCOMPARE(xOf(2, 9), column16); // 8 characters then a tab: the next stop
    QCOMPARE(xOf(4, 8), column8);  // narrow and wide letters alike
    QCOMPARE(xOf(5, 8), column8);

    // Fixed pitch by what the glyphs take, whatever the font says of itself.
    const auto samePitch = [](const QFont &font) {
        const QFontMetricsF m(font);
        return qFuzzyCompare(m.horizontalAdvance(u'i'), m.horizontalAdvance(u'M'));
    };
    const QFont log = memo()->font();
    QVERIFY(samePitch(log));
    QCOMPARE(log.pointSizeF(), m_session->forms.debug->font().pointSizeF());

    // In the list, every row's description starts in the same column.
    const QFont list = combo()->view()->font();
    QVERIFY(samePitch(list));
    QCOMPARE(list.pointSizeF(), m_session->forms.debug->font().pointSizeF());
    const QFontMetrics metrics(list);
    const QStringList rows = pivotrix::commandCatalogue();
    for (int row : {1, 12, 24}) // Yaesu rows: the command padded to 15 characters
        QCOMPARE(metrics.horizontalAdvance(rows[row].left(15)),
                 metrics.horizontalAdvance(rows[1].left(15)));
    for (int row : {26, 51, 87}) // extended rows: padded to 18
        QCOMPARE(metrics.horizontalAdvance(rows[row].left(18)),
                 metrics.horizontalAdvance(rows[26].left(18)));
}

// Opened with a click on its arrow, the catalogue's list shows every row whole, and
// stays on the screen, also with the console dragged partly off it.
void TestConsole::catalogueListShowsWholeRows_data()
{
    QTest::addColumn<bool>("offRightEdge");
    QTest::newRow("where Debug puts it") << false;
    QTest::newRow("partly off the right edge") << true;
}

void TestConsole::catalogueListShowsWholeRows()
{
    QFETCH(bool, offRightEdge);
    showConsole();
    if (offRightEdge) {
        const QRect free = m_session->forms.debug->screen()->availableGeometry();
        m_session->forms.debug->move(free.right() - 300, m_session->forms.debug->y());
    }
    QComboBox *box = combo();
    testsupport::clickComboArrow(box);
    QAbstractItemView *list = box->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));

    const int available = list->viewport()->width();
    for (int row = 0; row < box->count(); ++row) {
        const int needed = list->sizeHintForIndex(list->model()->index(row, 0)).width();
        QVERIFY2(
            needed <= available,
            qPrintable(
                QStringLiteral("row %1 needs %2 px of %3").arg(row).arg(needed).arg(available)));
    }
    QVERIFY(list->window()->width() > box->width());
    QVERIFY(box->screen()->availableGeometry().contains(list->window()->frameGeometry()));
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
}

// The copy's message box opens once the right-button press has been handled, never
// inside the log's mouse handler; by then the log is on the clipboard.
void TestConsole::copyMessageAfterThePress()
{
    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    bool pressHandled = false;
    bool openedAfterPress = false;
    QString copied;
    qsizetype selected = 0;
    QString shown;
    onNextModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        openedAfterPress = pressHandled;
        copied = QGuiApplication::clipboard()->text();
        selected = memo()->textCursor().selectedText().size();
        shown = box->text();
        box->accept();
    });
    QTest::mouseClick(memo()->viewport(), Qt::RightButton);
    pressHandled = true;
    QTRY_COMPARE(shown, QStringLiteral("All information copied to clipboard!"));
    QVERIFY(openedAfterPress);
    QCOMPARE(copied, QStringLiteral("AZ=180\n"));
    QCOMPARE(selected, 0);
}

// With the debug dump running, a note typed slowly at the end of the log stays last and
// whole while blocks of the dump arrive; once ended with Return, the next lines follow it.
void TestConsole::noteTypedWhileLinesArrive()
{
    showConsole();
    m_session->pty.send("debug: \t2023.10.06.2200\r\n");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("debug: \t2023.10.06.2200\n"));
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton, {},
                      memo()->viewport()->rect().bottomRight() - QPoint(5, 5));
    const QStringList typing{QStringLiteral("my"),
                             QStringLiteral(" note typed slowly while dump ru"),
                             QStringLiteral("ns")};
    QString expected = QStringLiteral("debug: \t2023.10.06.2200\n");
    for (int i = 0; i < typing.size(); ++i) {
        QTest::keyClicks(memo(), typing[i]);
        if (i + 1 < typing.size()) {
            const QByteArray block =
                "\tAZ:IDLE  Q:-  AZ:" + QByteArray::number(i) + "\r\n\tCONFIG_NOT_DIRTY\r\n";
            m_session->pty.send(block);
            expected += QStringLiteral("\tAZ:IDLE  Q:-  AZ:%1\n\tCONFIG_NOT_DIRTY\n").arg(i);
            QTRY_VERIFY(m_session->forms.log().startsWith(expected));
        }
    }
    QCOMPARE(m_session->forms.log(),
             expected + QStringLiteral("my note typed slowly while dump runs"));
    QVERIFY(memo()->textCursor().atEnd());

    QTest::keyClick(memo(), Qt::Key_Return);
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(),
                 expected + QStringLiteral("my note typed slowly while dump runs\nAZ=180\n"));
}

// A line laid out for the screen keeps its layout until it is given back; the log
// gives back those of lines long scrolled away, with its text, caret and view as
// they were, and goes on following the end. Lines too long for the log's width take
// two or more screen lines each until they are laid out again, so there the view is
// kept by its line, not by its scroll position.
void TestConsole::shownLinesGiveBackLayouts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short lines") << QStringLiteral("\tAZ:IDLE  Q:-  AZ:");
    QTest::newRow("lines that wrap") << QStringLiteral("\tAZ:IDLE  Q:-  ").repeated(20);
}

void TestConsole::shownLinesGiveBackLayouts()
{
    QFETCH(QString, text);
    showConsole();
    const int lines = 3 * LogMemo::ReleaseAfterShownLines;
    QString expected;
    for (int i = 0; i < lines; ++i) {
        const QString line = text + QString::number(i) + u'\n';
        emit m_session->forms.conversation.linesLogged(line); // one at a time, each painted
        QCoreApplication::processEvents();
        expected += line;
        if (!memo()->viewport()->rect().contains(memo()->cursorRect()))
            QFAIL(qPrintable(QStringLiteral("the log stopped following at line %1").arg(i)));
    }
    QCOMPARE(m_session->forms.log(), expected);
    QVERIFY(memo()->textCursor().atEnd());
    // The first lines have been put in afresh: no layout until shown again.
    for (int i = 1; i < LogMemo::ReleaseAfterShownLines; i += 97)
        QCOMPARE(memo()->document()->findBlockByNumber(i).layout()->lineCount(), 0);
    // The last ones keep theirs.
    QVERIFY(memo()->document()->findBlockByNumber(lines - 1).layout()->lineCount() > 0);
}

// The lines of one receive event go in as one edit, and the view goes straight to
// their end: the lines it passes by get no layout, which in a flood would cost time
// and memory for lines nobody sees.
void TestConsole::batchPassesByWithoutLayouts()
{
    showConsole();
    pivotrix::Conversation *conversation = &m_session->forms.conversation;
    const int before = 1000;
    QString first;
    for (int i = 0; i < before; ++i)
        first += QStringLiteral("\tAZ:IDLE  Q:-  AZ:%1\n").arg(i);
    emit conversation->linesLogged(first);
    QCoreApplication::processEvents(); // painted
    QSignalSpy edits(memo()->document(), &QTextDocument::contentsChange);
    const int lines = 5000;
    emit conversation->batchStarted();
    for (int i = 0; i < lines; i += 100) {
        QString piece;
        for (int k = i; k < i + 100; ++k)
            piece += QStringLiteral("\tAZ:IDLE  Q:-  AZ:%1\n").arg(k);
        emit conversation->linesLogged(piece);
    }
    emit conversation->batchFinished();
    QCOMPARE(edits.count(), 1);
    QCOMPARE(memo()->document()->blockCount(), before + lines + 1);
    QVERIFY(memo()->textCursor().atEnd());
    QVERIFY(memo()->viewport()->rect().contains(memo()->cursorRect()));

    QCoreApplication::processEvents(); // painted
    // The last page is laid out, and a page's worth above it may be; none of the new
    // lines before that.
    const int firstShown = memo()->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int page = memo()->document()->blockCount() - firstShown;
    QVERIFY(page > 5 && page < 100);
    int laidOut = -1;
    for (int b = before; b < firstShown - page && laidOut < 0; ++b) {
        if (memo()->document()->findBlockByNumber(b).layout()->lineCount() > 0)
            laidOut = b;
    }
    QCOMPARE(laidOut, -1);
}

// An operator reading back through the log keeps the view while a reply is still
// coming in, and when it is finished; back at the end, the log follows again.
void TestConsole::unfinishedReplyLeavesViewAlone()
{
    showConsole();
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += "\tAZ:IDLE  Q:-  AZ:" + QByteArray::number(i) + "\r\n";
    m_session->pty.send(many);
    QTRY_COMPARE(memo()->document()->blockCount(), 201);
    QScrollBar *bar = memo()->verticalScrollBar();
    QTRY_VERIFY(bar->value() > 0 && bar->value() == bar->maximum());
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
    QTest::keyClick(memo(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);

    QSignalSpy received(&m_session->forms.serial(), &pivotrix::SerialLink::OnRxData);
    m_session->pty.send("\tAZ:MOVING  Q:-  AZ:1");
    QTRY_VERIFY(received.count() > 0);
    QTest::qWait(50); // a paint and the pace
    QCOMPARE(bar->value(), 0);

    m_session->pty.send("23\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("\tAZ:MOVING  Q:-  AZ:123\n")));
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0); // the operator is still reading back

    // Back at the end, the log follows again.
    QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
    m_session->pty.send("AZ=180\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=180\n")));
    QTRY_VERIFY(memo()->viewport()->rect().contains(memo()->cursorRect()));
    QVERIFY(memo()->textCursor().atEnd());
}

// Ctrl+S writes the log as it stands, the operator's notes included, to the file
// chosen in the dialog.
void TestConsole::ctrlSSavesWhatTheLogShows()
{
    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    memo()->setFocus();
    QTest::keyClicks(memo(), QStringLiteral("antenna checked"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station log.txt"));
    bool overConsole = false;
    onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        overConsole = dialog->parentWidget() == m_session->forms.debug.get();
        saveInDialog(dialog, path);
    });
    QTest::keyClick(memo(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(QFileInfo::exists(path));
    QVERIFY(overConsole);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("AZ=180\nantenna checked"));
    QCOMPARE(m_session->forms.log(), QStringLiteral("AZ=180\nantenna checked"));
    QVERIFY(m_session->errors.messages.isEmpty());
}

// A right click copies the whole log and leaves the caret, the operator's selection
// and the view as they were: the next key typed adds to the log, never replaces it.
void TestConsole::copyLeavesCaretSelectionAndView_data()
{
    QTest::addColumn<bool>("selection"); // the operator holds one when copying
    QTest::newRow("caret only") << false;
    QTest::newRow("a selection") << true;
}

void TestConsole::copyLeavesCaretSelectionAndView()
{
    QFETCH(bool, selection);
    showConsole();
    QByteArray lines;
    for (int i = 0; i < 100; ++i)
        lines += "AZ=" + QByteArray::number(i) + "\r";
    m_session->pty.send(lines);
    QTRY_COMPARE(memo()->document()->blockCount(), 101);
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
    QTest::keyClick(memo(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo(), Qt::Key_Down);
    if (selection)
        QTest::keyClick(memo(), Qt::Key_Down, Qt::ShiftModifier);
    const QString log = m_session->forms.log();
    const int scroll = memo()->verticalScrollBar()->value();

    onNextModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); });
    QTest::mouseClick(memo()->viewport(), Qt::RightButton);
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), log);
    QCOMPARE(memo()->verticalScrollBar()->value(), scroll);

    // A key typed on the controller's lines starts a note below the line (the one
    // the selection ends on), never replacing or changing what the controller said.
    QTest::keyClicks(memo(), QStringLiteral("x"));
    QString expected = log;
    const QString line = selection ? QStringLiteral("AZ=2\n") : QStringLiteral("AZ=1\n");
    expected.insert(log.indexOf(line) + line.size(), QStringLiteral("x\n"));
    QCOMPARE(m_session->forms.log(), expected);
}

// Ctrl+C puts the selected text on the clipboard and nothing else: a rich-text copy of
// a long log would freeze the window for minutes and take gigabytes.
void TestConsole::ctrlCCopiesPlainText_data()
{
    QTest::addColumn<QTestEventList>("select");
    QTest::addColumn<QString>("expected");

    QTestEventList lines;
    lines.addKeyClick(Qt::Key_Home, Qt::ControlModifier);
    lines.addKeyClick(Qt::Key_Down);
    lines.addKeyClick(Qt::Key_Down, Qt::ShiftModifier);
    lines.addKeyClick(Qt::Key_Down, Qt::ShiftModifier);
    QTestEventList part;
    part.addKeyClick(Qt::Key_Home, Qt::ControlModifier);
    part.addKeyClick(Qt::Key_Right);
    part.addKeyClick(Qt::Key_Down, Qt::ShiftModifier);
    QTestEventList all;
    all.addKeyClick(Qt::Key_A, Qt::ControlModifier);

    QTest::newRow("whole lines") << lines << "\tAZ:1 <b>\n\tAZ:2 <b>\n";
    QTest::newRow("across a break") << part << "AZ:0 <b>\n\t";
    QTest::newRow("Ctrl+A") << all << "\tAZ:0 <b>\n\tAZ:1 <b>\n\tAZ:2 <b>\n\tAZ:3 <b>\n";
}

void TestConsole::ctrlCCopiesPlainText()
{
    QFETCH(QTestEventList, select);
    QFETCH(QString, expected);
    showConsole();
    m_session->pty.send("\tAZ:0 <b>\r\tAZ:1 <b>\r\tAZ:2 <b>\r\tAZ:3 <b>\r");
    QTRY_COMPARE(memo()->document()->blockCount(), 5);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
    select.simulate(memo());
    QTest::keyClick(memo(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(copied->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(copied->text(), expected);
}

// Past its bound the log lets its oldest lines go, a part of the bound at a time; its
// first line then says where they are, and the rest is exactly the newest lines. A
// note being typed at the end stays last and whole.
void TestConsole::boundKeepsNewestLines_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("note");
    QTest::newRow("recorded") << true << QString();
    QTest::newRow("not recorded") << false << QString();
    QTest::newRow("a note being typed") << true << QStringLiteral("antenna checked");
}

void TestConsole::boundKeepsNewestLines()
{
    QFETCH(bool, recorded);
    QFETCH(QString, note);
    const QString settings = m_home.settingsFile();
    const auto removeSettings = qScopeGuard([&settings] { QFile::remove(settings); });
    if (!recorded) {
        m_session.reset();
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Record]\nEnabled=false\n");
        file.close();
        m_session = std::make_unique<Session>();
    }
    showConsole();
    constexpr int Bound = 20;
    auto *log = m_session->forms.debug->findChild<LogMemo *>(QStringLiteral("memCommands"));
    log->setMaxLines(Bound);

    QStringList sent;
    for (int i = 0; i < 7; ++i) {
        QByteArray lines;
        for (int j = 0; j < 9; ++j) {
            sent << QStringLiteral("AZ=%1").arg(sent.size());
            lines += sent.back().toLatin1() + "\r";
        }
        m_session->pty.send(lines);
        QTRY_VERIFY(m_session->forms.log().contains(sent.back() + u'\n'));
        if (i == 0 && !note.isEmpty()) {
            QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(memo(), note);
        }
    }
    QStringList shown = m_session->forms.log().split(u'\n');
    const QString record = m_session->forms.windows.record->currentPath();
    QCOMPARE(record.isEmpty(), !recorded);
    QCOMPARE(shown.takeFirst(),
             recorded ? QStringLiteral("Earlier lines are in the session record %1.")
                            .arg(QDir::toNativeSeparators(record))
                      : QStringLiteral("Earlier lines were dropped: the log keeps the newest "
                                       "20 lines."));
    QCOMPARE(shown.takeLast(), note);
    QVERIFY(shown.size() <= Bound);
    QVERIFY(shown.size() >= Bound - Bound / LogMemo::TrimDivisor - 9);
    QCOMPARE(shown, sent.mid(sent.size() - shown.size()));
    QVERIFY(memo()->textCursor().atEnd());
}

// A selection held while the oldest lines leave stays on its text, the view on the
// lines it showed, and Ctrl+C copies the selection.
void TestConsole::selectionStaysWhileLinesLeave()
{
    showConsole();
    auto *log = m_session->forms.debug->findChild<LogMemo *>(QStringLiteral("memCommands"));
    log->setMaxLines(100);
    const auto send = [this](int from, int to) {
        QByteArray lines;
        for (int i = from; i < to; ++i)
            lines += "AZ=" + QByteArray::number(i) + "\r";
        m_session->pty.send(lines);
        QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=%1\n").arg(to - 1)));
    };
    send(0, 90);
    QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(memo(), Qt::Key_Up);
    QTest::keyClick(memo(), Qt::Key_Down, Qt::ShiftModifier);
    const auto topLine = [this] { return memo()->cursorForPosition(QPoint(0, 0)).block().text(); };
    const QString top = topLine();
    QVERIFY(top != QLatin1String("AZ=0")); // the view is scrolled

    send(90, 110);
    QVERIFY(m_session->forms.log().startsWith(QLatin1String("Earlier lines")));
    QVERIFY(!m_session->forms.log().contains(QLatin1String("AZ=0\n")));
    QCOMPARE(topLine(), top);
    QTest::keyClick(memo(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("AZ=87\n"));
}

// The operator raises the bound in the settings file; a number too small is raised to
// the least, anything else leaves the default.
void TestConsole::boundFromSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bound");
    QTest::newRow("none") << QByteArray() << LogMemo::DefaultMaxLines;
    QTest::newRow("raised") << QByteArray("[Log]\nMaxLines=1000000\n") << 1'000'000;
    QTest::newRow("too small") << QByteArray("[Log]\nMaxLines=5\n") << LogMemo::LeastMaxLines;
    QTest::newRow("negative") << QByteArray("[Log]\nMaxLines=-3\n") << LogMemo::LeastMaxLines;
    QTest::newRow("no number") << QByteArray("[Log]\nMaxLines=lots\n") << LogMemo::DefaultMaxLines;
    QTest::newRow("other section")
        << QByteArray("[Record]\nMaxLines=5000\n") << LogMemo::DefaultMaxLines;
}

void TestConsole::boundFromSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bound);
    QCOMPARE(pivotrix::maxLogLines(pivotrix::settings::parse(content).logMaxLines), bound);
}

// While the operator reads back or holds a selection to copy, arriving lines change
// neither what the log shows nor the selection; back at the end, the log follows.
void TestConsole::readingBackWhileLinesArrive_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("wheelNotches"); // turned up, after the keys
    QTest::addColumn<QString>("selected");
    QTestEventList back;
    back.addKeyClick(Qt::Key_PageUp);
    back.addKeyClick(Qt::Key_PageUp);
    QTestEventList select;
    select.addKeyClick(Qt::Key_Up, Qt::ShiftModifier);
    select.addKeyClick(Qt::Key_Up, Qt::ShiftModifier);
    QTest::newRow("scrolled back") << back << 0 << QString();
    // The wheel leaves the caret at the end, where the lines go in.
    QTest::newRow("scrolled back with the wheel") << QTestEventList() << 3 << QString();
    QTest::newRow("lines selected at the end")
        << select << 0 << QStringLiteral("AZ=198\u2029AZ=199\u2029");
}

void TestConsole::readingBackWhileLinesArrive()
{
    QFETCH(QTestEventList, keys);
    QFETCH(int, wheelNotches);
    QFETCH(QString, selected);
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a steady caret, so that two pictures compare
    const auto restoreFlash = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    showConsole();
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "AZ=" + QByteArray::number(i) + "\r";
    m_session->pty.send(lines);
    QTRY_COMPARE(memo()->document()->blockCount(), 201);
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
    QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
    keys.simulate(memo());
    if (wheelNotches > 0) {
        const QPointF at(memo()->viewport()->rect().center());
        QWheelEvent wheel(at, memo()->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, 120 * wheelNotches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(memo()->viewport(), &wheel);
        QVERIFY(memo()->textCursor().atEnd());
    }
    QCoreApplication::processEvents();
    // What is on screen down to the log's old end, where the new lines may show.
    QTextCursor end(memo()->document());
    end.movePosition(QTextCursor::End);
    const QRect shown(0, 0, memo()->viewport()->width(),
                      qMin(memo()->cursorRect(end).top(), memo()->viewport()->height()));
    QVERIFY(shown.height() > 0);
    const QImage before = memo()->viewport()->grab(shown).toImage();

    for (int block = 0; block < 3; ++block) {
        m_session->pty.send("\tAZ:IDLE  Q:-\r\n\tCONFIG_NOT_DIRTY\r\n");
        QTRY_COMPARE(memo()->document()->blockCount(), 201 + 2 * (block + 1));
    }
    QCoreApplication::processEvents();
    QCOMPARE(memo()->textCursor().selectedText(), selected);
    QCOMPARE(memo()->viewport()->grab(shown).toImage(), before);
    QCOMPARE(memo()->textCursor().selectedText(), selected);

    QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
    m_session->pty.send("AZ=200\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=200\n")));
    QCoreApplication::processEvents();
    QVERIFY(memo()->viewport()->rect().contains(memo()->cursorRect()));
    QVERIFY(memo()->textCursor().atEnd());
}

// What the open catalogue paints lines up: each row's "-" after the padded command
// column starts at the same place, in the Yaesu rows and in the extended rows.
void TestConsole::catalogueListPaintedInColumns()
{
    showConsole();
    QComboBox *box = combo();
    testsupport::clickComboArrow(box);
    QAbstractItemView *list = box->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QStringList rows = pivotrix::commandCatalogue();
    // Where the separator starts: the ink after the widest gap, which is the padding.
    const auto dashAt = [&](int row) {
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QCoreApplication::processEvents();
        const QImage shot = list->viewport()->grab(list->visualRect(index)).toImage();
        const std::vector<bool> ink = inkColumns(shot, shot.rect());
        int gapStart = -1, widest = 0, dash = -1;
        for (int x = 0; x < int(ink.size()); ++x) {
            if (!ink[size_t(x)]) {
                if (gapStart < 0)
                    gapStart = x;
                continue;
            }
            if (gapStart > 0 && x - gapStart > widest) {
                widest = x - gapStart;
                dash = x;
            }
            gapStart = -1;
        }
        return dash;
    };
    const qreal pixel = list->devicePixelRatioF();
    for (const auto &[first, last, width] : {std::tuple{1, 24, 15}, std::tuple{26, 87, 18}}) {
        int at = -1;
        for (int row = first; row <= last; ++row) {
            // Only where the padding is wider than a blank within a command.
            if (rows[row].left(width).trimmed().size() > width - 3)
                continue;
            const int dash = dashAt(row);
            if (at < 0)
                at = dash;
            QVERIFY2(qAbs(dash - at) <= pixel,
                     qPrintable(QStringLiteral("row %1: \"-\" at %2, row %3 at %4")
                                    .arg(row)
                                    .arg(dash)
                                    .arg(first)
                                    .arg(at)));
        }
    }
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
}

// A notice over the console blocks the console alone: minimised with it, it leaves
// the main window working, and "Debug" brings both back.
void TestConsole::noticeLeavesTheOtherWindowFree()
{
    showConsole();
    TfrmMain &main = *m_session->forms.main;
    TfrmDebug &console = *m_session->forms.debug;
    QTest::mouseClick(m_session->forms.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY(!m_session->forms.serial().active());
    pivotrix::setNoticePresenter({}); // the real box
    const auto clickMain = [&main](const char *name) {
        QWidget *button = main.findChild<QWidget *>(QLatin1String(name));
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&main, button->rect().center()));
    };

    bool opened = false, consoleBack = false, boxForward = false;
    QPointer<QWidget> box;
    onNextModal([&](QWidget *w) {
        box = w;
        console.showMinimized();
        QTest::qWait(20);
        clickMain("btnOpen"); // the main window takes the click
        opened = m_session->forms.serial().active();
        clickMain("Button2");
        consoleBack = QTest::qWaitFor([&] { return !console.isMinimized(); });
        boxForward = QTest::qWaitFor(
            [&] { return box && box->isVisible() && QApplication::activeWindow() == box; });
        if (box)
            QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(m_session->forms.consoleControl("Button2"), Qt::LeftButton);
    QTRY_VERIFY(!box);
    QVERIFY(opened);
    QVERIFY(consoleBack);
    QVERIFY(boxForward);
}

// Lines that came while the console was hidden are there when it is shown, and the log
// shows the newest of them, the caret after it, as if it had followed them all along.
void TestConsole::linesWhileHiddenShownAtTheEnd()
{
    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(memo()->document()->blockCount(), 2);
    m_session->forms.clickConsole("Button1");
    QVERIFY(!m_session->forms.debug->isVisible());
    QByteArray lines;
    for (int i = 0; i < 200; ++i) {
        m_session->pty.send("AZ=" + QByteArray::number(i) + "\r");
        if (i % 50 == 0) // some alone, most together
            QTRY_COMPARE(memo()->document()->blockCount(), 3 + i);
    }
    QTRY_COMPARE(memo()->document()->blockCount(), 202);
    m_session->forms.clickMain("Button2");
    QVERIFY(m_session->forms.debug->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(memo()->textCursor().atEnd());
    QVERIFY(memo()->viewport()->rect().contains(memo()->cursorRect()));
    const QPoint lastLine = memo()->cursorRect().topLeft() - QPoint(0, 2);
    QCOMPARE(memo()->cursorForPosition(lastLine).block().text(), QStringLiteral("AZ=199"));
}

// Lines that arrive repaint only what they change: what the screen then shows is what
// a repaint of the whole log shows, as lines come one by one, in a burst, above a
// note being typed, and while the operator reads back. The lines show at once, the
// scroll bar within its pace.
void TestConsole::arrivingLinesPaintedWhole_data()
{
    QTest::addColumn<int>("chunks"); // the lines come in this many pieces
    QTest::addColumn<QTestEventList>("typing");
    QTestEventList note;
    note.addKeyClicks(QStringLiteral("note"));
    QTestEventList back;
    back.addKeyClick(Qt::Key_PageUp);
    QTest::newRow("one by one") << 60 << QTestEventList();
    QTest::newRow("in one burst") << 1 << QTestEventList();
    QTest::newRow("above a note") << 60 << note;
    QTest::newRow("reading back") << 60 << back;
}

void TestConsole::arrivingLinesPaintedWhole()
{
    QFETCH(int, chunks);
    QFETCH(QTestEventList, typing);
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a steady caret, so that two pictures compare
    const auto restoreFlash = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    showConsole();
    QByteArray earlier;
    for (int i = 0; i < 100; ++i)
        earlier += "AZ=" + QByteArray::number(i) + "\r";
    m_session->pty.send(earlier);
    QTRY_COMPARE(memo()->document()->blockCount(), 101);
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton, {},
                      memo()->viewport()->rect().bottomRight() - QPoint(5, 5));
    typing.simulate(memo());
    // What the window shows of the log and its scroll bar: its backing store, not a
    // fresh rendering of the widget.
    const auto onScreen = [this] {
        QCoreApplication::processEvents();
        const QPoint at = memo()->mapTo(m_session->forms.debug.get(), QPoint());
        return m_session->forms.debug->screen()
            ->grabWindow(m_session->forms.debug->winId(), at.x(), at.y(), memo()->width(),
                         memo()->height())
            .toImage();
    };
    const int lines = 60;
    for (int c = 0; c < chunks; ++c) {
        QByteArray piece;
        for (int i = c * lines / chunks; i < (c + 1) * lines / chunks; ++i)
            piece += "\tAZ:IDLE  Q:-  AZ:" + QByteArray::number(i) + "\r\n";
        m_session->pty.send(piece);
        QTRY_VERIFY(memo()->document()->blockCount() >= 101 + (c + 1) * lines / chunks);
        const QRect text = memo()->viewport()->geometry();
        const QImage arrived = onScreen();
        // The scroll bar is looked at now and then and after the last piece, when it has
        // had its pace (with room for a loaded machine).
        const bool settled = c == chunks - 1 || c % 15 == 14;
        if (settled)
            QTest::qWait(2 * int(LogMemo::ScrollBarPace.count()) + 200);
        const QImage caughtUp = onScreen();
        memo()->viewport()->repaint();
        memo()->verticalScrollBar()->repaint();
        const QImage whole = onScreen();
        QCOMPARE(arrived.copy(text), whole.copy(text));
        if (settled)
            QCOMPARE(caughtUp, whole);
    }
}

// Lines arriving one by one outgrow the view: the scroll bar comes, painted on screen
// beside the text, and the text makes room for it.
void TestConsole::scrollBarComesWithTheLines()
{
    showConsole();
    QPlainTextEdit *log = memo();
    QScrollBar *bar = log->verticalScrollBar();
    TfrmDebug *console = m_session->forms.debug.get();
    // Where the bar stands once shown, as the console's window shows it.
    const int width = bar->sizeHint().width();
    const QRect strip(
        log->mapTo(console, QPoint(log->width() - log->frameWidth() - width, log->frameWidth())),
        QSize(width, log->height() - 2 * log->frameWidth()));
    const QColor base = log->palette().color(QPalette::Base);
    const auto barPainted = [&] {
        QCoreApplication::processEvents();
        const QImage shown =
            console->screen()
                ->grabWindow(console->winId(), strip.x(), strip.y(), strip.width(), strip.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        int others = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                others += QColor(shown.pixel(x, y)) != base;
        return others > shown.width() * shown.height() / 4;
    };
    QVERIFY(!barPainted());
    const int room = log->viewport()->height() / log->fontMetrics().lineSpacing();
    for (int i = 0; i < room + 5; ++i) {
        m_session->pty.send("AZ=" + QByteArray::number(i) + "\r");
        QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=%1\n").arg(i)));
    }
    QTRY_VERIFY(barPainted());
    QVERIFY(log->viewport()->geometry().right() < bar->mapTo(log, QPoint()).x());
}

// The scroll bar's slider waits for its pace while lines arrive; a line that arrives once
// most of the pace has passed brings the slider's place with it, on screen as the line
// is, before the pace is up.
void TestConsole::scrollBarGoesWithTheLinesOnceItsPaceIsNear()
{
    showConsole();
    QPlainTextEdit *log = memo();
    QScrollBar *bar = log->verticalScrollBar();
    TfrmDebug *console = m_session->forms.debug.get();
    const int room = log->viewport()->height() / log->fontMetrics().lineSpacing();
    QByteArray earlier;
    for (int i = 0; i < room + 10; ++i)
        earlier += "AZ=" + QByteArray::number(i) + "\r";
    m_session->pty.send(earlier);
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=%1\n").arg(room + 9)));
    QTRY_VERIFY(bar->isVisible());
    QTest::qWait(2 * int(LogMemo::ScrollBarPace.count()) + 200);
    const auto barOnScreen = [&] {
        QCoreApplication::processEvents();
        const QPoint at = bar->mapTo(console, QPoint());
        return console->screen()
            ->grabWindow(console->winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage();
    };
    const QImage before = barOnScreen();

    QElapsedTimer pace;
    m_session->pty.send("AZ=first\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=first\n")));
    pace.start();
    QTest::qWait(int(LogMemo::ScrollBarPace.count()) * 3 / 4);
    m_session->pty.send("AZ=second\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=second\n")));
    const QImage carried = barOnScreen();
    if (pace.elapsed() >= LogMemo::ScrollBarPace.count())
        QSKIP("the machine took longer than the pace between the two lines");
    bar->repaint();
    const QImage whole = barOnScreen();
    QVERIFY(whole != before); // the slider did move
    QCOMPARE(carried, whole);
}

QTEST_MAIN(TestConsole)
// What the controller said and what was sent stay as they were, whatever the operator
// does with the keyboard and the mouse; what is typed over them goes on a note line of
// its own, below the line (or selection) it was typed on.
void TestConsole::loggedLinesStay_data()
{
    QTest::addColumn<QTestEventList>("actions");
    QTest::addColumn<bool>("dragSelect"); // the middle line selected with the mouse first
    QTest::addColumn<QString>("expected");

    const QString logged = QStringLiteral("AZ=180\n\\?CV\nOK\n");
    QTestEventList all;
    all.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    QTestEventList allDelete = all;
    allDelete.addKeyClick(Qt::Key_Delete);
    QTestEventList allBackspace = all;
    allBackspace.addKeyClick(Qt::Key_Backspace);
    QTestEventList allTyped = all;
    allTyped.addKeyClicks(QStringLiteral("x"));
    QTestEventList allCut = all;
    allCut.addKeyClick(Qt::Key_X, Qt::ControlModifier);
    QTestEventList allPaste = all;
    allPaste.addKeyClick(Qt::Key_V, Qt::ControlModifier);
    QTestEventList key;
    key.addKeyClicks(QStringLiteral("y"));
    QTestEventList deleteKey;
    deleteKey.addKeyClick(Qt::Key_Delete);
    QTestEventList wordsBack;
    wordsBack.addKeyClick(Qt::Key_Up);
    wordsBack.addKeyClick(Qt::Key_End);
    wordsBack.addKeyClick(Qt::Key_Backspace, Qt::ControlModifier);
    wordsBack.addKeyClick(Qt::Key_Backspace);

    QTest::newRow("Ctrl+A, Delete") << allDelete << false << logged;
    QTest::newRow("Ctrl+A, Backspace") << allBackspace << false << logged;
    QTest::newRow("Ctrl+A, a key") << allTyped << false << logged + u'x';
    QTest::newRow("Ctrl+A, Ctrl+X") << allCut << false << logged;
    QTest::newRow("Ctrl+A, Ctrl+V") << allPaste << false << logged + QStringLiteral("pasted");
    QTest::newRow("mouse selection, a key")
        << key << true << QStringLiteral("AZ=180\n\\?CV\ny\nOK\n");
    QTest::newRow("mouse selection, Delete") << deleteKey << true << logged;
    QTest::newRow("words back from a line's end") << wordsBack << false << logged;
}

void TestConsole::loggedLinesStay()
{
    QFETCH(QTestEventList, actions);
    QFETCH(bool, dragSelect);
    QFETCH(QString, expected);

    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    QTest::mouseClick(m_session->forms.mainControl("btnGetFW"), Qt::LeftButton);
    m_session->pty.send("OK\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n\\?CV\nOK\n"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    if (dragSelect) {
        // Across the echo "\?CV", from its first character to its last.
        const QTextBlock echo = memo()->document()->findBlockByNumber(1);
        QTextCursor at(echo);
        const QPoint from = memo()->cursorRect(at).center() + QPoint(1, 0);
        at.movePosition(QTextCursor::EndOfBlock);
        const QPoint to = memo()->cursorRect(at).center();
        QTest::mousePress(memo()->viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, memo()->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo()->viewport(), &move);
        QTest::mouseRelease(memo()->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(memo()->textCursor().hasSelection());
    }
    actions.simulate(memo());
    QCOMPARE(m_session->forms.log(), expected);

    // Copy and save carry the lines as the controller said them.
    onNextModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); });
    QTest::mouseClick(memo()->viewport(), Qt::RightButton);
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("AZ=180\n\\?CV\n")));
}

// Ctrl+Z takes back what the operator typed and deleted, a step at a time, also after
// lines came in, and never takes back a line of the conversation.
void TestConsole::notesUndo()
{
    showConsole();
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    QTest::keyClicks(memo(), QStringLiteral("antenna ok"));
    QTest::keyClick(memo(), Qt::Key_Backspace);
    QTest::keyClick(memo(), Qt::Key_Backspace);
    QTest::keyClicks(memo(), QStringLiteral("iced"));
    m_session->pty.send("AZ=181\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\nAZ=181\nantenna iced"));

    const QStringList steps{QStringLiteral("AZ=180\nAZ=181\nantenna "),
                            QStringLiteral("AZ=180\nAZ=181\nantenna o"),
                            QStringLiteral("AZ=180\nAZ=181\nantenna ok"),
                            QStringLiteral("AZ=180\nAZ=181\n"), QStringLiteral("AZ=180\nAZ=181\n")};
    for (const QString &step : steps) {
        QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_session->forms.log(), step);
    }
}

QStringList TestConsole::recordLines() const
{
    QFile file(m_session->forms.windows.record->currentPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A note goes into the session record, marked as the operator's, once its line is
// ended; one typed while no record was kept goes there before it leaves the log past
// its bound; one not yet ended goes there when the program ends.
void TestConsole::notesKeptInRecord()
{
    showConsole();
    auto *log = m_session->forms.debug->findChild<LogMemo *>(QStringLiteral("memCommands"));
    log->setMaxLines(20);
    m_session->pty.send("AZ=180\r");
    QTRY_COMPARE(m_session->forms.log(), QStringLiteral("AZ=180\n"));
    QTest::keyClicks(memo(), QStringLiteral("feed line checked"));
    QTest::keyClick(memo(), Qt::Key_Return);
    QVERIFY(recordLines().last().endsWith(QStringLiteral(" # [operator] feed line checked")));

    m_session->forms.clickMain("btnOpen"); // closed: no record now
    QTest::keyClicks(memo(), QStringLiteral("while closed"));
    QTest::keyClick(memo(), Qt::Key_Return);
    m_session->forms.clickMain("btnOpen");
    QVERIFY(!recordLines().join(u'\n').contains(QStringLiteral("while closed")));
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "AZ=" + QByteArray::number(i) + "\r";
    m_session->pty.send(lines);
    QTRY_VERIFY(m_session->forms.log().contains(QStringLiteral("AZ=39\n")));
    QVERIFY(!m_session->forms.log().contains(QStringLiteral("while closed")));
    QVERIFY(recordLines().last().endsWith(QStringLiteral(" # [operator] while closed")));

    QTest::keyClicks(memo(), QStringLiteral("last words"));
    const QString record = m_session->forms.windows.record->currentPath();
    QTest::mouseClick(m_session->forms.mainControl("Button1"), Qt::LeftButton);
    QVERIFY(!m_session->forms.main->isVisible());
    clearExitRequest();
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(" # [operator] last words\n"));
}

// Leaving with notes that are in no record and no saved file asks first: Cancel stays,
// Discard leaves; notes saved with Ctrl+S are not asked about.
void TestConsole::leavingWithUnkeptNotesAsks_data()
{
    QTest::addColumn<QString>("how"); // "cancel", "discard", "saved"
    QTest::newRow("stay") << "cancel";
    QTest::newRow("leave without them") << "discard";
    QTest::newRow("saved with Ctrl+S") << "saved";
}

void TestConsole::leavingWithUnkeptNotesAsks()
{
    QFETCH(QString, how);
    showConsole();
    m_session->forms.clickMain("btnOpen"); // no record while closed
    memo()->setFocus();
    QTest::keyClicks(memo(), QStringLiteral("rotator noisy"));
    QTemporaryDir dir;
    if (how == u"saved") {
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        onNextModal([path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            saveInDialog(dialog, path);
        });
        QTest::keyClick(memo(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(QFileInfo::exists(path));
    }
    QString asked;
    onNextModal([&asked, how](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        asked = box->text();
        box->button(how == u"cancel" ? QMessageBox::Cancel : QMessageBox::Discard)->click();
    });
    QTest::mouseClick(m_session->forms.mainControl("Button1"), Qt::LeftButton);
    QCOMPARE(m_session->forms.main->isVisible(), how == u"cancel");
    clearExitRequest();
    QCOMPARE(asked.contains(QStringLiteral("Notes typed into the log")), how != u"saved");
    QCOMPARE(m_session->forms.log(), QStringLiteral("rotator noisy"));
}

// Shown after lines came in while it was hidden, the console shows the newest lines,
// and goes on following them as more come and the operator sends.
void TestConsole::shownConsoleFollowsTheEnd_data()
{
    QTest::addColumn<bool>("shownBefore"); // shown and hidden once before the lines came
    QTest::addColumn<int>("resized");      // height changed after the show, as window managers do
    QTest::newRow("first show") << false << 0;
    QTest::newRow("shown again, made lower") << true << -150;
}

void TestConsole::shownConsoleFollowsTheEnd()
{
    QFETCH(bool, shownBefore);
    QFETCH(int, resized);
    m_session->forms.main->show();
    if (shownBefore) {
        showConsole();
        m_session->forms.clickConsole("Button1");
    }
    QByteArray dump;
    for (int i = 0; i < 300; ++i)
        dump += "\tAZ:IDLE  Q:-  AZ:" + QByteArray::number(i) + "\tElevation: 45.088062\r\n";
    m_session->pty.send(dump);
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ:299\tElevation: 45.088062\n")));
    QVERIFY(!m_session->forms.debug->isVisible());

    showConsole();
    const auto endShown = [this] {
        QTextCursor end(memo()->document());
        end.movePosition(QTextCursor::End);
        end.movePosition(QTextCursor::PreviousBlock);
        // The last line is painted where the view is, at its bottom.
        return memo()->viewport()->rect().contains(memo()->cursorRect(end));
    };
    QTRY_VERIFY(endShown());
    if (resized) {
        TfrmDebug *console = m_session->forms.debug.get();
        console->resize(console->width(), console->height() + resized);
        QTRY_VERIFY(endShown());
    }
    m_session->pty.send("AZ=180\r");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("AZ=180\n")));
    QTest::mouseClick(m_session->forms.mainControl("btnGetFW"), Qt::LeftButton);
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("\\?CV\n")));
    QTRY_VERIFY(endShown());
}

// Enter and keypad Enter in the entry send as "Send" does; Up and Down walk the
// commands sent, and come back to what was being typed.
void TestConsole::enterSendsUpDownRecall()
{
    showConsole();
    QLineEdit *field = entry();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("\\?CV"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_session->pty.receive(6), QByteArray("\\?CV\r\n"));
    QCOMPARE(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("C2"));
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_session->pty.receive(4), QByteArray("C2\r\n"));

    QTest::keyClicks(field, QStringLiteral("W090"));
    const QStringList walk{"C2", "\\?CV", "\\?CV", "C2", "W090", "W090"};
    const QList<Qt::Key> keys{Qt::Key_Up,   Qt::Key_Up,   Qt::Key_Up,
                              Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(field, keys[i]);
        QCOMPARE(field->text(), walk[i]);
    }
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Return); // sends the recalled command
    QCOMPARE(m_session->pty.receive(4), QByteArray("C2\r\n"));
    QCOMPARE(m_session->forms.log(), QStringLiteral("\\?CV\nC2\nC2\n"));
}

// The debug button says what the controller's dump does: the dump arriving (after a
// restart of the program, say) means on, a "\D" typed toggles it as the button does,
// and a block already under way when it was turned off does not turn it back on.
void TestConsole::debugButtonFollowsTheDump()
{
    showConsole();
    auto *button = m_session->forms.consoleControl<QPushButton>("Button2");
    const QByteArray block = "debug: \t2023.10.06.2200\t\tUptime:40\t\tGS-232B\r\n"
                             "\tAZ:IDLE  Q:-  AZ:180  AZ_raw:180\r\n\tCONFIG_NOT_DIRTY\r\n";
    m_session->pty.send(block);
    QTRY_COMPARE(button->text(), QStringLiteral("Debug Off"));

    // Pressed: off, though the rest of a block still comes before the reply.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_session->pty.receive(4), QByteArray("\\D\r\n"));
    QCOMPARE(button->text(), QStringLiteral("Debug On"));
    m_session->pty.send(block + "\\D\r\n\r\n");
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("\\D\n\n")));
    QCOMPARE(button->text(), QStringLiteral("Debug On"));

    // Typed: on, and the button's next press turns it off.
    entry()->setFocus();
    QTest::keyClicks(entry(), QStringLiteral("\\D"));
    QTest::keyClick(entry(), Qt::Key_Return);
    QCOMPARE(m_session->pty.receive(4), QByteArray("\\D\r\n"));
    QCOMPARE(button->text(), QStringLiteral("Debug Off"));
    m_session->pty.send("\\D\r\n\r\n" + block);
    QTRY_VERIFY(m_session->forms.log().endsWith(QStringLiteral("\tCONFIG_NOT_DIRTY\n")));
    QCOMPARE(button->text(), QStringLiteral("Debug Off"));
}

#include "tst_console.moc"
