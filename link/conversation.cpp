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

void Conversation::send(const QString &line, const QString &origin)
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
    const QString logged = renderLine(shown);
    emitLines(logged + u'\n', origin);
    emit sentLogged(logged, origin);
}

QString Conversation::marked(const QString &lines, const QString &origin)
{
    if (origin.isEmpty())
        return lines;
    const QString mark = u'[' + origin + QStringLiteral("] ");
    QString out;
    out.reserve(lines.size() + 4 * mark.size());
    forEachLoggedLine(lines, [&](QStringView, QStringView text) {
        out += mark;
        out += text;
    });
    return out;
}

void Conversation::emitLines(const QString &lines, const QString &origin)
{
    m_origin = origin;
    const auto done = qScopeGuard([this] { m_origin.clear(); });
    emit linesLogged(lines);
}

void Conversation::emitReceived(const QString &lines, const QString &origin)
{
    emitLines(lines, origin);
    emit receivedLogged(lines, origin);
}

void Conversation::logLines(const QString &lines)
{
    if (!m_lineOwner) {
        emitReceived(lines, QString());
        return;
    }
    // A line that is someone's goes out on its own, before the owner of the next is
    // asked: the owner's idea of what it waits for moves on with the lines it is given.
    qsizetype runStart = 0;
    qsizetype start = 0;
    while (start < lines.size()) {
        qsizetype end = lines.indexOf(u'\n', start);
        end = end < 0 ? lines.size() : end + 1;
        const QStringView line = QStringView(lines).sliced(start, end - start);
        const QString owner = m_lineOwner(line.endsWith(u'\n') ? line.chopped(1) : line);
        if (!owner.isEmpty()) {
            if (start > runStart)
                emitReceived(lines.mid(runStart, start - runStart), QString());
            emitReceived(line.toString(), owner);
            runStart = end;
        }
        start = end;
    }
    if (runStart == 0)
        emitReceived(lines, QString());
    else if (runStart < lines.size())
        emitReceived(lines.mid(runStart), QString());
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
                logLines(lines);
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
    const QString port = LazSerial->device();
    if (active) {
        emit portOpened();
        emit eventLogged(QStringLiteral("port %1 opened").arg(port));
        return;
    }
    const QString rest = takeUnfinishedForLog(m_replies);
    if (!rest.isEmpty())
        emitReceived(rest, QString());
    // Noted before the record of this opening closes, which it does next.
    if (LazSerial->lost() && m_reconnects && !waitingForDevice())
        startWaiting(QStringLiteral("went away"));
    emit eventLogged(QStringLiteral("port %1 closed").arg(port));
    emit portClosed();
}

QString Conversation::waitingText() const
{
    return QStringLiteral("Waiting for %1 to come back").arg(m_reconnect.device());
}

void Conversation::startWaiting(const QString &why)
{
    m_reconnect.start();
    note(QStringLiteral("%1 %2 at %3; waiting for it to come back")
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
    note(QStringLiteral("Stopped waiting for %1 at %2, after %3")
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
    note(QStringLiteral("%1 is back at %2, after %3 away (since %4); the port is open again")
             .arg(m_reconnect.device(), timeText(now),
                  gapText(std::chrono::seconds(since.secsTo(now))), timeText(since)));
    emit waitingChanged(false);
}

void Conversation::note(const QString &text)
{
    emit linesLogged(QStringLiteral("--- ") + text + QStringLiteral(" ---\n"));
    emit programNoted(text);
}

} // namespace pivotrix
