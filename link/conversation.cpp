#include "link/conversation.h"

#include "link/commandline.h"
#include "link/error.h"
#include "link/logtext.h"
#include "link/seriallink.h"

#include <QScopeGuard>

#include <algorithm>

namespace pivotrix {

Conversation::Conversation(QObject *parent)
    : QObject(parent)
    // A child, not a member: its last signals (the close at destruction) must find
    // no half-destroyed conversation to call.
    , LazSerial(new SerialLink(this))
{
    connect(LazSerial, &SerialLink::OnRxData, this, &Conversation::LazSerialRxData);
    // What came without its line end before the port closed is shown then, as a line
    // of its own: the next connection's first reply must not join it.
    connect(LazSerial, &SerialLink::activeChanged, this, &Conversation::LazSerialActiveChanged);
}

Conversation::~Conversation()
{
    disconnect(LazSerial, nullptr, this, nullptr);
}

void Conversation::send(const QString &line, const QString &origin)
{
    // A forgotten "Open COM" is no fault: the operator gets a plain notice, not the
    // error dialog with its talk of data corruption.
    if (!LazSerial->active())
        throw Notice(QStringLiteral("The port is not open, so the command was not sent; press "
                                    "\"Open COM\" first."));
    // Replies that came before the click are logged before this command's echo.
    LazSerial->deliverWaitingInput();
    const QByteArray bytes = line.toUtf8();
    LazSerial->write(bytes);
    QByteArrayView shown(bytes);
    if (shown.endsWith(CommandTerminator.toLatin1()))
        shown.chop(CommandTerminator.size());
    emitLines(renderLine(shown) + u'\n', origin);
}

void Conversation::note(const QString &text)
{
    emit linesLogged(renderLine(text.toUtf8()) + u'\n');
}

QString Conversation::marked(const QString &lines, const QString &origin)
{
    if (origin.isEmpty())
        return lines;
    const QString mark = u'[' + origin + QStringLiteral("] ");
    QString out;
    out.reserve(lines.size() + 4 * mark.size());
    qsizetype start = 0;
    while (start < lines.size()) {
        qsizetype end = lines.indexOf(u'\n', start);
        end = end < 0 ? lines.size() : end + 1;
        out += mark;
        out += QStringView(lines).sliced(start, end - start);
        start = end;
    }
    return out;
}

void Conversation::emitLines(const QString &lines, const QString &origin)
{
    m_origin = origin;
    const auto done = qScopeGuard([this] { m_origin.clear(); });
    emit linesLogged(lines);
}

void Conversation::logLines(const QString &lines)
{
    if (!m_lineOwner) {
        emit linesLogged(lines);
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
                emit linesLogged(lines.mid(runStart, start - runStart));
            emitLines(line.toString(), owner);
            runStart = end;
        }
        start = end;
    }
    if (runStart == 0)
        emit linesLogged(lines);
    else if (runStart < lines.size())
        emit linesLogged(lines.mid(runStart));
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
    if (active)
        return;
    const QString rest = takeUnfinishedForLog(m_replies);
    if (!rest.isEmpty())
        emit linesLogged(rest);
}

} // namespace pivotrix
