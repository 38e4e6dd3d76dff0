/*
 * Turns signals and the end of standard input into a normal exit from the Qt event loop. A signal
 * handler may not call Qt, so it writes a byte to a pipe, and a notifier on the read end calls
 * quit() from within the loop. Standard input needs no pipe, only a notifier of its own. The
 * application object owns both notifiers and must exist first.
 */
#include "sim/quitsignals.h"
#include "sim/syserror.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pivotrix::sim {
namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the byte up.
void onSignal(int)
{
    // write() may change errno under the code the signal interrupted.
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

std::optional<QString> quitOnSignals()
{
    // Created before the handlers are installed, so that they have a descriptor to write to.
    // Non-blocking, so a full pipe cannot hang the handler.
    if (::pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return systemError("pipe");
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    auto *notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });
    return std::nullopt;
}

void quitAtEndOfInput()
{
    auto *notifier =
        new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        // Readable, so this read does not block; what comes in is of no interest.
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero means end of input; EINTR and EAGAIN are passing conditions and leave the loop
        // running.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            QCoreApplication::quit();
    });
}

} // namespace pivotrix::sim
