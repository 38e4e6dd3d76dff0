#include "share/sharequeue.h"

#include "link/error.h"
#include "link/logtext.h"

#include <utility>

namespace pivotrix {
ShareQueue::ShareQueue(Send send, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish({rotctl::Timeout, {}}); });
}

quint64 ShareQueue::submit(const QByteArray &command, const QString &origin, Done done)
{
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back({ticket, command, origin, std::move(done)});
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

void ShareQueue::onLinesLogged(const QString &lines)
{
    forEachLoggedLine(lines, [this](QStringView line, QStringView) {
        // Only lines that can be one are read: this runs for every line of a flood.
        if (!line.isEmpty() && (line[0] == u'\t' || line[0] == u'A' || line[0] == u'M')) {
            if (const std::optional<int> capability = pivotrix::rotationCapability(line))
                m_rotationCapability = *capability;
        }
        // Only the very next line can be the empty reply: whatever came first (a dump
        // line, another asker's echo) ends the claim, so that no later empty line, say the
        // reply to the operator's own W, is taken for the tracker's.
        m_blankOwed.clear();
        if (!m_inFlight)
            return;
        if (const std::optional<PositionReply> reply = readPositionReply(line, m_asked))
            finish({rotctl::Ok, reply});
    });
}

QString ShareQueue::ownerOf(QStringView line) const
{
    if (line.isEmpty())
        return m_blankOwed;
    if (m_inFlight && readPositionReply(line, m_asked))
        return m_inFlight->origin;
    return {};
}

void ShareQueue::onPortClosed()
{
    // Only one that waits for its reply: one being sent learns of it from its send.
    if (m_inFlight && m_timer.isActive())
        finish({rotctl::IoError, {}});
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
            m_send(m_inFlight->command, m_inFlight->origin);
        } catch (const Error &) {
            Done done = std::exchange(m_inFlight->done, nullptr);
            m_inFlight.reset();
            if (done)
                done({rotctl::IoError, {}});
            continue;
        }
        m_asked = positionQuery(QString::fromLatin1(m_inFlight->command));
        if (m_asked != PositionQuery::None) {
            m_timer.start(m_replyTimeout);
            return;
        }
        m_blankOwed = m_inFlight->origin;
        Done done = std::exchange(m_inFlight->done, nullptr);
        m_inFlight.reset();
        if (done)
            done({rotctl::Ok, {}});
    }
}

void ShareQueue::finish(const Result &result)
{
    m_timer.stop();
    m_asked = PositionQuery::None;
    if (!m_inFlight)
        return;
    Done done = std::exchange(m_inFlight->done, nullptr);
    m_inFlight.reset();
    if (done)
        done(result);
    schedule();
}

} // namespace pivotrix
