#include "link/conversation.h"

#include "link/commandline.h"
#include "link/error.h"
#include "link/logtext.h"
#include "link/seriallink.h"

#include <QScopeGuard>

#include <algorithm>

namespace pivotrix {

const QString Conversation::Operator = QStringLiteral("operator");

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
    const QString logged = renderLine(shown);
    emit linesLogged(logged + u'\n');
    emit sentLogged(logged, origin);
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
            if (!lines.isEmpty()) {
                emit linesLogged(lines);
                emit receivedLogged(lines);
            }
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
    if (!rest.isEmpty()) {
        emit linesLogged(rest);
        emit receivedLogged(rest);
    }
    emit eventLogged(QStringLiteral("port %1 closed").arg(port));
    emit portClosed();
}

} // namespace pivotrix
