#pragma once

#include "link/positionreply.h"
#include "share/rotctlprotocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace pivotrix {

// The one serial line, shared by several askers: their commands go to the controller
// one at a time, in the order they were asked. A position query (C, C2, C3, B) is
// done when its reply comes back (link/positionreply.h); every other command gets no
// reply the queue waits for and is done once sent. Every other line the controller sends (the debug
// dump, the empty line after W, the echo) passes by untouched. A reply that does not come within
// the reply timeout ends the request with Timeout, and the next one is sent.
//
// It meets the conversation with the controller through two ends: the send function
// it is given (one command, without the line terminator; it throws Error when the
// port cannot take it) and onLinesLogged, fed with the log's lines as they come.
// Results are never delivered from inside submit(): an asker is called back from the
// event loop or from onLinesLogged.
class ShareQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ReplyTimeout{1000};

    using Send = std::function<void(const QByteArray &command, const QString &origin)>;

    struct Result
    {
        int code = rotctl::Ok;                 // Ok, Timeout or IoError
        std::optional<PositionReply> position; // for a position query that was answered
    };
    using Done = std::function<void(const Result &)>;

    explicit ShareQueue(Send send, QObject *parent = nullptr);

    std::chrono::milliseconds replyTimeout() const { return m_replyTimeout; }
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }

    // Queues the command of the asker named by origin (its address, as the log marks
    // its lines); done is called once with its result, unless cancelled. Returns a
    // ticket for cancel().
    quint64 submit(const QByteArray &command, const QString &origin, Done done);
    // The asker is gone: a waiting request is dropped; one already sent keeps its place
    // until its reply or the timeout (so that the reply is not taken for the next
    // request's), and its result is discarded.
    void cancel(quint64 ticket);

    // Requests queued or in flight.
    qsizetype pending() const { return qsizetype(m_waiting.size()) + (m_inFlight ? 1 : 0); }

    // Whose the line is, before it is logged: the asker whose position query it answers,
    // or whose command (W, S, L, R, U, D) it answers as the empty line that comes next;
    // empty for the rest.
    QString ownerOf(QStringView line) const;

    // The azimuth rotation capability the controller last told in the log (its debug
    // dump, \J, P36, P45); 0 until it has.
    int rotationCapability() const { return m_rotationCapability; }

public slots:
    // The log's lines, each ended by '\n' (one or several at a time).
    void onLinesLogged(const QString &lines);
    // The port closed (or its device went away): a position query in flight will get
    // no reply, so it ends with IoError now rather than at the timeout.
    void onPortClosed();

private:
    struct Item
    {
        quint64 ticket = 0;
        QByteArray command;
        QString origin;
        Done done;
    };

    void schedule();
    void pump();
    void finish(const Result &result);

    Send m_send;
    std::chrono::milliseconds m_replyTimeout = ReplyTimeout;
    std::deque<Item> m_waiting;
    std::optional<Item> m_inFlight;
    QTimer m_timer;
    bool m_scheduled = false;
    quint64 m_nextTicket = 1;
    PositionQuery m_asked = PositionQuery::None; // what the command in flight waits for
    int m_rotationCapability = 0;
    QString m_blankOwed; // who the next empty line answers
};

} // namespace pivotrix
