// Abort in the error dialog ends the program at once, also when the dialog stands
// over the Setup dialog: the handler under it goes no further, and nothing more is
// written or sent; shutdown and logout end it as "Exit" does. Abort ends the program,
// so these tests have a process of their own.
#include "link/lockfile.h"
#include "link/sessionrecord.h"
#include "testforms.h"
#include "testsupport.h"
#include "ui/portsetupdialog.h"
#include "ui/termination.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <QtTest>
#include <csignal>

using namespace testsupport;

class TestAbort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void terminationEndsAsExit_data();
    void terminationEndsAsExit();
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

// Shutdown (SIGTERM) and logout (SIGHUP) with the port open end the program as "Exit"
// does: the port closed and its lock file gone, the record complete with a note not
// yet ended, no question asked.
void TestAbort::terminationEndsAsExit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestAbort::terminationEndsAsExit()
{
    QFETCH(int, signal);
    ErrorLog errors;
    Pty pty;
    Forms f;
    const pivotrix::TerminationSignals ending([&f] { f.windows.endAsExit(); });
    f.main->show();
    f.serial().setDevice(pty.slavePath());
    QTest::mouseClick(f.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY(f.serial().active());
    const QString lock = QStringLiteral("/run/lock/") + pivotrix::lockFileName(pty.slavePath());
    const bool locked = QFileInfo::exists(lock); // where the system lets Qt lock
    QTest::mouseClick(f.mainControl("Button2"), Qt::LeftButton);
    auto *log = f.consoleControl<QPlainTextEdit>("memCommands");
    QTest::keyClicks(log, QStringLiteral("shutting down"));
    const QString record = f.windows.record->currentPath();

    ::raise(signal);
    QTRY_VERIFY(!f.main->isVisible());
    QVERIFY(!f.serial().active());
    if (locked)
        QVERIFY(!QFileInfo::exists(lock));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains(" # [operator] shutting down\n"));
    QVERIFY(written.contains(" * [event] port " + pty.slavePath().toUtf8() + " closed\n"));
    QCOMPARE(errors.messages, QStringList());
    // The end asked the event loop to stop: one runs, so that the next modal windows show.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

QTEST_MAIN(TestAbort)
#include "tst_abort.moc"
