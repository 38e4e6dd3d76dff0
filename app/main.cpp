#include "resources/appicon.h"
#include "ui/buildstamp.h"
#include "ui/errorguard.h"
#include "ui/logmemo.h"
#include "ui/termination.h"
#include "ui/windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

const QCommandLineOption
    Share(QStringLiteral("share"),
          QStringLiteral("Let tracking programs steer the controller as hamlib's rotctld does, on "
                         "the loopback address unless ADDRESS is given (port 4533 is rotctld's)."),
          QStringLiteral("[ADDRESS:]PORT"));
const QCommandLineOption
    Open(QStringLiteral("open"),
         QStringLiteral("Open the remembered port at start-up; a device that is not there yet "
                        "is waited for."));

void describeOptions(QCommandLineParser &options)
{
    options.setApplicationDescription(
        QStringLiteral("Set up and test a GS-232 antenna rotator controller over a serial port."));
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(Share);
    options.addOption(Open);
}

// --help and --version answer on the terminal and end the program: they need no
// display, and must work where there is none (over ssh, in a script).
void answerHelpWithoutDisplay(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // the rest are no options
            return;
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?" || arg == "-v" ||
            arg == "--version") {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationVersion(
                QStringLiteral("built %1").arg(pivotrix::buildStamp()));
            QCommandLineParser options;
            describeOptions(options);
            options.process(app); // prints and exits
            return;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // Under a file size limit a write past it would end the program, log and all;
    // ignored, the write fails and the settings store says so.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    answerHelpWithoutDisplay(argc, argv);
    pivotrix::keepHeapPagesForTheLog();
    QApplication app(argc, argv);
    // Closing the main window ends the program even while the console is open.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pivotrix::applicationIcon());
    QApplication::setApplicationVersion(QStringLiteral("built %1").arg(pivotrix::buildStamp()));

    // Qt's own options (-platform, ...) are taken out of the arguments already.
    QCommandLineParser options;
    describeOptions(options);
    options.process(app);

    try {
        // The first window created is the main window; the console follows, hidden.
        // Leaving this scope destroys the console, then the main window, then the
        // conversation, which closes the port if it is still open.
        pivotrix::Windows windows;
        if (pivotrix::abortRequested())
            return 0;
        // Shutdown and logout end it as "Exit" does: the port closed, its lock file
        // removed, the record complete.
        const pivotrix::TerminationSignals ending([&windows] { windows.endAsExit(); });
        windows.frmMain->show();
        // A port that cannot be shared is told like any error; the program goes on
        // without sharing.
        if (options.isSet(Share)) {
            pivotrix::guarded([&] { windows.startSharing(options.value(Share)); });
            if (pivotrix::abortRequested())
                return 0;
        }
        // A port that cannot be opened is told as a click on "Open COM" tells it.
        if (options.isSet(Open)) {
            pivotrix::guarded([&] { windows.conversation.openOrWait(); });
            if (pivotrix::abortRequested())
                return 0;
        }
        return QApplication::exec();
    } catch (const std::exception &e) {
        // A failure outside the windows' own handlers (they catch their own): the
        // program cannot go on. OK ends it with 217, not 1: the code its start-up failures
        // have always ended with, which scripts may test for; Abort is an ordinary end.
        return pivotrix::reportError(pivotrix::messageOf(e)) == pivotrix::ErrorChoice::Abort ? 0
                                                                                             : 217;
    }
}
