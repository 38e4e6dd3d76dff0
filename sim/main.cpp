// pivotrix-sim: a simulated rotator controller on a pseudo-terminal. The first line on
// standard output is the path of the terminal to open like the controller's serial port.

#include "sim/commandline.h"
#include "sim/portlink.h"
#include "sim/ptyshell.h"
#include "sim/quitsignals.h"
#include "sim/syserror.h"

#include <QCoreApplication>

#include <cstdio>

using namespace pivotrix::sim;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pivotrix-sim"));

    const std::variant<CommandLine, QString> parsed = parseCommandLine(app);
    if (const QString *error = std::get_if<QString>(&parsed)) {
        complain(*error);
        return 2;
    }
    const CommandLine line = std::get<CommandLine>(parsed);

    if (const auto error = quitOnSignals()) {
        complain(*error);
        return 1;
    }
    PtyShell shell(line.options, line.resetOnOpen);
    if (const auto error = shell.open()) {
        complain(*error);
        return 1;
    }
    if (!line.linkPath.isEmpty()) {
        if (const auto error = createLink(line.linkPath, shell.slavePath())) {
            complain(*error);
            return 1;
        }
    }
    shell.start();
    if (line.exitOnEof)
        quitAtEndOfInput();

    std::printf("%s\n", qPrintable(shell.slavePath()));
    std::fflush(stdout);

    const int code = app.exec();
    if (!line.linkPath.isEmpty())
        removeLink(line.linkPath, shell.slavePath());
    return code;
}
