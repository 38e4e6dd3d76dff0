#include "share/shareserver.h"

#include "link/error.h"

#include <QPointer>
#include <QTcpSocket>

namespace pivotrix {

ShareServer::Address ShareServer::parseAddress(const QString &text)
{
    const auto bad = [&text]() {
        fail(QStringLiteral("\"%1\" is not an address to share on: [ADDRESS:]PORT, such as 4533 "
                            "or 127.0.0.1:4533")
                 .arg(text));
    };
    Address where;
    if (text.isEmpty())
        return where;
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = text.mid(colon + 1);
    bool ok = !portText.isEmpty();
    for (const QChar c : portText)
        ok = ok && c >= u'0' && c <= u'9';
    const uint port = ok ? portText.toUInt(&ok) : 0;
    if (!ok || port > 65535)
        bad();
    where.port = quint16(port);
    if (colon < 0)
        return where;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        bad(); // an IPv6 address needs its brackets, or its last group reads as the port
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return where;
    if (host.isEmpty() || !where.address.setAddress(host))
        bad();
    return where;
}

ShareServer::ShareServer(ShareQueue &queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    m_server.setMaxPendingConnections(MaxClients + 1);
    connect(&m_server, &QTcpServer::newConnection, this, &ShareServer::acceptClients);
}

ShareServer::~ShareServer()
{
    close();
}

void ShareServer::listen(const Address &where)
{
    close();
    if (!m_server.listen(where.address, where.port)) {
        const QString host = where.address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? u'[' + where.address.toString() + u']'
                                 : where.address.toString();
        fail(QStringLiteral("Could not share the controller on %1:%2: %3")
                 .arg(host)
                 .arg(where.port)
                 .arg(m_server.errorString()));
    }
}

void ShareServer::close()
{
    m_server.close();
    const bool hadClients = !m_clients.empty();
    while (!m_clients.empty()) {
        QTcpSocket *socket = m_clients.begin()->first;
        drop(socket);
    }
    if (hadClients)
        emit clientCountChanged(0);
}

void ShareServer::acceptClients()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (int(m_clients.size()) >= MaxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(ReadBufferBytes);
        m_clients.emplace(socket, Client{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_clients.count(socket) != 0) {
                drop(socket);
                emit clientCountChanged(clientCount());
            }
        });
        emit clientCountChanged(clientCount());
        readRequests(socket);
    }
}

void ShareServer::readRequests(QTcpSocket *socket)
{
    for (;;) {
        const auto it = m_clients.find(socket);
        if (it == m_clients.end() || it->second.busy)
            return;
        const QByteArray head = socket->peek(rotctl::MaxRequestBytes + 1);
        const qsizetype end = head.indexOf('\n');
        if (end < 0) {
            if (head.size() > rotctl::MaxRequestBytes) {
                // No request is this long: answer as to garbage and stop reading, since
                // where the next request would begin is anyone's guess.
                socket->write("RPRT " + QByteArray::number(rotctl::InvalidParam) + '\n');
                drop(socket);
                emit clientCountChanged(clientCount());
            }
            return;
        }
        socket->skip(end + 1);
        if (!handle(socket, QByteArrayView(head).first(end)))
            return;
    }
}

bool ShareServer::handle(QTcpSocket *socket, QByteArrayView line)
{
    const rotctl::Request request = rotctl::parseRequest(line);
    if (request.command == rotctl::Command::Quit) {
        drop(socket);
        emit clientCountChanged(clientCount());
        return false;
    }
    if (const std::optional<QByteArray> local = rotctl::localReply(request)) {
        reply(socket, *local);
        return m_clients.count(socket) != 0;
    }
    Client &client = m_clients.at(socket);
    client.busy = true;
    const QPointer<QTcpSocket> guard(socket);
    client.ticket = m_queue.submit(
        rotctl::controllerCommand(request), [this, guard, request](const ShareQueue::Result &r) {
            // cancel() at the drop keeps this from running for a client that is gone;
            // the guard is for the socket's own end.
            QTcpSocket *socket = guard.data();
            const auto it = m_clients.find(socket);
            if (!socket || it == m_clients.end())
                return;
            it->second.busy = false;
            reply(socket, rotctl::formatReply(request, r.code, r.position));
            readRequests(socket);
        });
    return false;
}

void ShareServer::reply(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    if (socket->bytesToWrite() > MaxUnreadReplyBytes) {
        drop(socket);
        emit clientCountChanged(clientCount());
    }
}

void ShareServer::drop(QTcpSocket *socket)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    if (it->second.busy)
        m_queue.cancel(it->second.ticket);
    m_clients.erase(it);
    socket->disconnect(this);
    // What was written still goes out (a last error reply) before the connection closes.
    socket->disconnectFromHost();
    socket->deleteLater();
}

} // namespace pivotrix
