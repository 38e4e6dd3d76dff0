#include "link/conversation.h"

#include "link/commandline.h"
#include "link/error.h"
#include "link/logtext.h"
#include "link/seriallink.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>

namespace pivotrix {
namespace {

QString timeText(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

} // namespace

Conversation::Conversation(QObject *parent)
    : QObject(parent)
    // A child, not a member: its last signals (the close at destruction) must find
    // no half-destroyed conversation to call.
    , LazSerial(new SerialLink(this))
    , m_reconnect(*LazSerial)
{
    connect(LazSerial, &SerialLink::OnRxData, this, &Conversation::LazSerialRxData);
    // What came without its line end before the port closed is shown then, as a line
    // of its own: the next connection's first reply must not join it.
    connect(LazSerial, &SerialLink::activeChanged, this, &Conversation::LazSerialActiveChanged);
    connect(&m_reconnect, &Reconnector::reopened, this, &Conversation::deviceBack);
}

Conversation::~Conversation()
{
    disconnect(LazSerial, nullptr, this, nullptr);
}

void Conversation::send(const QString &line)
{
    // A forgotten "Open COM" is no fault: the operator gets a plain notice, not the
    // error dialog with its talk of data corruption.
    if (!LazSerial->active() && waitingForDevice())
        throw Notice(QStringLiteral("%1 is away, so the command was not sent; the port opens "
                                    "again by itself when the device is back (\"Close COM\" "
                                    "stops waiting).")
                         .arg(m_reconnect.device()));
    if (!LazSerial->active())
        throw Notice(QStringLiteral("The port is not open, so the command was not sent; press "
                                    "\"Open COM\" first."));
    // Replies that came before the click are logged before this command's echo.
    LazSerial->deliverWaitingInput();
    const QByteArray bytes = line.toUtf8();
    try {
        LazSerial->write(bytes);
    } catch (const Error &) {
        // The device went away under the write, and is waited for: nothing to do but
        // to know the command is lost.
        if (waitingForDevice())
            throw Notice(QStringLiteral("%1 went away, so the command was not sent completely; "
                                        "the port opens again by itself when the device is "
                                        "back.")
                             .arg(m_reconnect.device()));
        throw;
    }
    QByteArrayView shown(bytes);
    if (shown.endsWith(CommandTerminator.toLatin1()))
        shown.chop(CommandTerminator.size());
    emit linesLogged(renderLine(shown) + u'\n');
}

void Conversation::LazSerialRxData()
{
    // At most a ReadChunk per event: the link announces the rest again, after the event
    // loop has had its turn, so a backlog never blocks the windows in one go. It is read
    // a driver's read at a time, each piece's lines logged as they complete, so that the
    // driver refills while the listeners take the lines before.
    emit batchStarted();
    const auto finished = qScopeGuard([this] { emit batchFinished(); });
    try {
        for (qint64 taken = 0; taken < SerialLink::ReadChunk;) {
            const qint64 asked = std::min(SerialLink::ReadPiece, SerialLink::ReadChunk - taken);
            const QByteArray bytes = LazSerial->readWaiting(asked);
            taken += bytes.size();
            const QString lines = feedForLog(m_replies, bytes);
            if (!lines.isEmpty())
                emit linesLogged(lines);
            // Less than asked: the driver had no more at once.
            if (bytes.size() < asked)
                break;
        }
    } catch (const std::exception &e) {
        // Inside the port's notification: the listener tells the operator afterwards.
        emit receiveFailed(messageOf(e));
    }
}

void Conversation::LazSerialActiveChanged(bool active)
{
    if (active)
        return;
    const QString rest = takeUnfinishedForLog(m_replies);
    if (!rest.isEmpty())
        emit linesLogged(rest);
    // Noted before the record of this opening closes, which it does next.
    if (LazSerial->lost() && m_reconnects && !waitingForDevice())
        startWaiting(QStringLiteral("went away"));
}

QString Conversation::waitingText() const
{
    return QStringLiteral("Waiting for %1 to come back").arg(m_reconnect.device());
}

void Conversation::startWaiting(const QString &why)
{
    m_reconnect.start();
    logNote(QStringLiteral("%1 %2 at %3; waiting for it to come back")
                .arg(m_reconnect.device(), why, timeText(m_reconnect.since())));
    emit waitingChanged(true);
}

void Conversation::stopWaiting()
{
    if (!waitingForDevice())
        return;
    const QDateTime since = m_reconnect.since();
    m_reconnect.stop();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    logNote(QStringLiteral("Stopped waiting for %1 at %2, after %3")
                .arg(m_reconnect.device(), timeText(now),
                     gapText(std::chrono::seconds(since.secsTo(now)))));
    emit waitingChanged(false);
}

void Conversation::openOrWait()
{
    if (LazSerial->active() || waitingForDevice())
        return;
    if (m_reconnects && !Reconnector::devicePresent(LazSerial->systemPath()) &&
        !LazSerial->systemPath().isEmpty()) {
        startWaiting(QStringLiteral("is not there"));
        return;
    }
    LazSerial->setActive(true);
}

// After the new opening's record has begun, so that the note starts it.
void Conversation::deviceBack(const QDateTime &since)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    logNote(QStringLiteral("%1 is back at %2, after %3 away (since %4); the port is open again")
                .arg(m_reconnect.device(), timeText(now),
                     gapText(std::chrono::seconds(since.secsTo(now))), timeText(since)));
    emit waitingChanged(false);
}

void Conversation::logNote(const QString &note)
{
    emit linesLogged(QStringLiteral("--- ") + note + QStringLiteral(" ---\n"));
}

} // namespace pivotrix
