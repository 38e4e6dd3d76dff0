/*
 * Carries a signal from its handler to the Qt event loop over a socket pair: the handler writes to
 * end 0, and a notifier on end 1 reads the byte and calls the stored function. The pair is
 * file-wide because a signal handler is passed no object.
 */
#include "ui/termination.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pivotrix {

#ifdef Q_OS_UNIX
namespace {

// The handler may do almost nothing: it writes a byte that the event loop reads.
int s_pipe[2] = {-1, -1};
constexpr int Signals[] = {SIGTERM, SIGHUP};
struct sigaction s_before[std::size(Signals)];

extern "C" void onTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
}

} // namespace
#endif

TerminationSignals::TerminationSignals(std::function<void()> end, QObject *parent)
    : QObject(parent)
    , m_end(std::move(end))
{
#ifdef Q_OS_UNIX
    // On failure the notifier stays null and the signals keep their earlier actions; the
    // destructor then has nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // One byte per activation, so two queued signals call the function twice.
        [[maybe_unused]] const ssize_t read = ::read(s_pipe[1], &byte, 1);
        if (m_end)
            m_end();
    });
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &s_before[i]);
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // Handlers go back first, so no signal writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &s_before[i], nullptr);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
#endif
}

} // namespace pivotrix
