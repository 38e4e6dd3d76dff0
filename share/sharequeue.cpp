#include "share/sharequeue.h"

#include "link/error.h"

#include <utility>

namespace pivotrix {
namespace {

bool expectsPosition(const QByteArray &command)
{
    return command == "C" || command == "C2" || command == "C3";
}

// The digits of the text, all of them, within the given count; nullopt otherwise.
std::optional<int> digits(QStringView text, qsizetype count)
{
    if (text.size() != count)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

ShareQueue::ShareQueue(Send send, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish({rotctl::Timeout, {}}); });
}

quint64 ShareQueue::submit(const QByteArray &command, Done done)
{
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back({ticket, command, std::move(done)});
    schedule();
    return ticket;
}

void ShareQueue::cancel(quint64 ticket)
{
    if (m_inFlight && m_inFlight->ticket == ticket) {
        m_inFlight->done = nullptr;
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->ticket == ticket) {
            m_waiting.erase(it);
            return;
        }
    }
}

std::optional<rotctl::Position> ShareQueue::parsePosition(QStringView line)
{
    if (line.startsWith(u"AZ=")) {
        // AZ=123 or AZ=123EL=045
        const std::optional<int> az = digits(line.mid(3, 3), 3);
        if (!az)
            return std::nullopt;
        if (line.size() == 6)
            return rotctl::Position{*az, 0};
        if (line.mid(6, 3) != u"EL=")
            return std::nullopt;
        const std::optional<int> el = digits(line.mid(9), 3);
        if (!el)
            return std::nullopt;
        return rotctl::Position{*az, *el};
    }
    if (line.startsWith(u'+')) {
        // GS-232A: +0123 or +0123+0045
        const std::optional<int> az = digits(line.mid(1, 4), 4);
        if (!az)
            return std::nullopt;
        if (line.size() == 5)
            return rotctl::Position{*az, 0};
        if (line.size() != 10 || line[5] != u'+')
            return std::nullopt;
        const std::optional<int> el = digits(line.mid(6), 4);
        if (!el)
            return std::nullopt;
        return rotctl::Position{*az, *el};
    }
    return std::nullopt;
}

void ShareQueue::onLinesLogged(const QString &lines)
{
    qsizetype start = 0;
    while (m_inFlight && start < lines.size()) {
        qsizetype end = lines.indexOf(u'\n', start);
        if (end < 0)
            end = lines.size();
        const std::optional<rotctl::Position> position =
            parsePosition(QStringView(lines).sliced(start, end - start));
        start = end + 1;
        if (position)
            finish({rotctl::Ok, position});
    }
}

void ShareQueue::schedule()
{
    if (m_scheduled || m_inFlight)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        pump();
    });
}

void ShareQueue::pump()
{
    while (!m_inFlight && !m_waiting.empty()) {
        m_inFlight = std::move(m_waiting.front());
        m_waiting.pop_front();
        try {
            m_send(m_inFlight->command);
        } catch (const Error &) {
            Done done = std::exchange(m_inFlight->done, nullptr);
            m_inFlight.reset();
            if (done)
                done({rotctl::IoError, {}});
            continue;
        }
        if (expectsPosition(m_inFlight->command)) {
            m_timer.start(m_replyTimeout);
            return;
        }
        Done done = std::exchange(m_inFlight->done, nullptr);
        m_inFlight.reset();
        if (done)
            done({rotctl::Ok, {}});
    }
}

void ShareQueue::finish(const Result &result)
{
    m_timer.stop();
    if (!m_inFlight)
        return;
    Done done = std::exchange(m_inFlight->done, nullptr);
    m_inFlight.reset();
    if (done)
        done(result);
    schedule();
}

} // namespace pivotrix
