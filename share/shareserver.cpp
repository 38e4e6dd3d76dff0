/*
 * Serves tracking programs over TCP: each accepted socket gets an entry in m_clients, and that
 * entry decides whether it is still served. Bytes flow from readRequests, which cuts lines and has
 * them parsed, to handle, which answers on the spot or submits a command to the shared queue. The
 * queue's callback writes the reply and calls readRequests again, so a client's next request
 * starts when the last is done. Writing a reply can drop the client, so code that goes on
 * afterwards must look it up again.
 */
#include "share/shareserver.h"

#include "link/error.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace pivotrix {

// Splits at the last colon, so "[::1]:4533" gives the host "[::1]" and the port "4533", while
// "4533" alone has no colon and is all port. The steps after each bad() rely on it throwing.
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
    // Digits are checked by hand because toUInt would also take blanks around the number.
    for (const QChar c : portText)
        ok = ok && c >= u'0' && c <= u'9';
    const uint port = ok ? portText.toUInt(&ok) : 0;
    // The range must be checked before the cast to quint16, which would turn 70000 into 4464.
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
    // Cancels what the clients still have in the queue, whose callbacks hold this object.
    close();
}

QString ShareServer::addressText(const QHostAddress &address, quint16 port)
{
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    const QString host = v4 ? QHostAddress(ipv4).toString()
                         : address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(port);
}

ShareServer::Networks ShareServer::parseAllowed(const QString &text)
{
    Networks allowed;
    const QStringList entries =
        text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        std::pair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        if (network.first.isNull())
            fail(QStringLiteral("[Share] Allow in the settings file: \"%1\" is no address or "
                                "network; write them like 192.168.1.7 or 192.168.1.0/24, "
                                "parted by commas.")
                     .arg(entry));
        allowed.append(network);
    }
    return allowed;
}

bool ShareServer::isAllowed(const Networks &allowed, const QHostAddress &peer)
{
    // A dual-stack socket shows an IPv4 peer as ::ffff:a.b.c.d.
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    const QHostAddress address = v4 ? QHostAddress(ipv4) : peer;
    if (allowed.isEmpty() || address.isLoopback())
        return true;
    for (const auto &network : allowed) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

void ShareServer::listen(const Address &where)
{
    // The present clients are dropped even if listening on the new address then fails.
    close();
    if (!m_server.listen(where.address, where.port)) {
        fail(QStringLiteral("Could not share the controller on %1: %2")
                 .arg(addressText(where.address, where.port), m_server.errorString()));
    }
}

void ShareServer::close()
{
    m_server.close();
    // Starts from begin() each time because drop() erases the entry, which also ends the loop.
    while (!m_clients.empty())
        drop(m_clients.begin()->first, QStringLiteral("closed: sharing stopped"));
}

void ShareServer::acceptClients()
{
    // One signal can stand for several connections, so all that are pending are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString name = addressText(socket->peerAddress(), socket->peerPort());
        const auto turnAway = [this, socket, &name](const QString &why) {
            socket->abort();
            socket->deleteLater();
            emit note(QStringLiteral("Tracker %1 turned away: %2").arg(name, why));
        };
        if (!isAllowed(m_allowed, socket->peerAddress())) {
            turnAway(QStringLiteral("not in [Share] Allow"));
            continue;
        }
        if (!makeRoom()) {
            turnAway(QStringLiteral("%1 trackers are connected").arg(MaxClients));
            continue;
        }
        socket->setReadBufferSize(ReadBufferBytes);
        // The time of connecting counts as the first request, so a newcomer has the full idle
        // limit before it can lose its place.
        m_clients.emplace(socket, Client{name, false, 0, {}, Clock::now()});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { drop(socket, QStringLiteral("left")); });
        emit note(QStringLiteral("Tracker %1 connected").arg(name));
        emit clientCountChanged(clientCount());
        // Data that arrived before readyRead was connected would bring no signal of its own.
        readRequests(socket);
    }
}

bool ShareServer::makeRoom()
{
    if (int(m_clients.size()) < MaxClients)
        return true;
    // The client that has been quiet longest, unless one of its requests is under way.
    auto idlest = m_clients.end();
    // With clients quiet for 50 s (busy), 40 s, 35 s and 5 s, the one at 40 s is picked, and it
    // goes if the limit is 30 s.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (!it->second.busy &&
            (idlest == m_clients.end() || it->second.lastRequest < idlest->second.lastRequest))
            idlest = it;
    }
    if (idlest == m_clients.end() || Clock::now() - idlest->second.lastRequest < m_idleLimit)
        return false;
    // Worked out before drop(), which erases the entry idlest points to.
    const auto quiet =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - idlest->second.lastRequest);
    drop(idlest->first, QStringLiteral("closed: no request for %1 s, a new tracker takes its place")
                            .arg(quiet.count()));
    return true;
}

void ShareServer::readRequests(QTcpSocket *socket)
{
    for (;;) {
        // Looked up anew each round, since handle() may have dropped the client. While it is busy,
        // its bytes stay in the socket until the queue's callback comes back here.
        const auto it = m_clients.find(socket);
        if (it == m_clients.end() || it->second.busy)
            return;
        Client &client = it->second;
        if (!client.rest.empty()) {
            // Copied, because pop_front() destroys the original and handle() may drop the client
            // that holds the list.
            const rotctl::Request request = client.rest.front();
            client.rest.pop_front();
            if (!handle(socket, request))
                return;
            continue;
        }
        // Peeking leaves an unfinished line in the socket until its end arrives. The extra byte
        // tells the longest line from one too long: 256 bytes may still have their line end at
        // index 256, but 257 without one are too many.
        const QByteArray head = socket->peek(rotctl::MaxRequestBytes + 1);
        qsizetype end = 0;
        while (end < head.size() && head[end] != '\n' && head[end] != '\r')
            ++end;
        if (end == head.size()) {
            if (head.size() > rotctl::MaxRequestBytes) {
                // No request is this long: answer as to garbage and stop reading, since
                // where the next request would begin is anyone's guess.
                socket->write("RPRT " + QByteArray::number(rotctl::InvalidParam) + '\n');
                closeLater(socket, QStringLiteral("closed: a request line of more than %1 bytes")
                                       .arg(rotctl::MaxRequestBytes));
            }
            return;
        }
        // The LF of a CR LF comes next and reads as an empty line.
        socket->skip(end + 1);
        const QByteArrayView line = QByteArrayView(head).first(end);
        const QList<rotctl::Request> requests =
            rotctl::parseLine(line, rotctl::Range::forCapability(m_queue.rotationCapability()));
        // parseLine gives at least one request, a Blank for an empty line. Blank lines do not
        // count as activity, so they cannot hold a client's place.
        if (requests.first().command != rotctl::Command::Blank)
            client.lastRequest = Clock::now();
        client.rest.assign(requests.begin(), requests.end());
    }
}

// False means the caller must stop: the client is gone or now waits for the queue.
bool ShareServer::handle(QTcpSocket *socket, const rotctl::Request &request)
{
    if (request.command == rotctl::Command::Quit) {
        drop(socket, QStringLiteral("left"));
        return false;
    }
    if (const std::optional<QByteArray> local = rotctl::localReply(request)) {
        reply(socket, *local);
        return m_clients.count(socket) != 0;
    }
    Client &client = m_clients.at(socket);
    client.busy = true;
    const QPointer<QTcpSocket> guard(socket);
    // submit() never calls back from inside itself, so the ticket is stored before the callback
    // can run.
    client.ticket =
        m_queue.submit(rotctl::controllerCommand(request), client.name,
                       [this, guard, request](const ShareQueue::Result &r) {
                           // cancel() at the drop keeps this from running for a client that is
                           // gone; the guard is for the socket's own end.
                           QTcpSocket *socket = guard.data();
                           const auto it = m_clients.find(socket);
                           if (!socket || it == m_clients.end())
                               return;
                           // Cleared before the reply, so that a drop there does not cancel a
                           // finished ticket and readRequests does not turn back at once.
                           it->second.busy = false;
                           reply(socket, rotctl::formatReply(request, r.code, r.position));
                           // Requests left from the same line, or bytes already buffered, would
                           // bring no new readyRead.
                           readRequests(socket);
                       });
    return false;
}

void ShareServer::reply(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    if (socket->bytesToWrite() > MaxUnreadReplyBytes)
        drop(socket, QStringLiteral("closed: it does not read its replies"));
}

// The socket must still be in m_clients. The ticket is cancelled before the entry holding it goes,
// and disconnecting from this object keeps the closing socket from calling drop() again.
void ShareServer::forget(QTcpSocket *socket)
{
    const auto it = m_clients.find(socket);
    if (it->second.busy)
        m_queue.cancel(it->second.ticket);
    m_clients.erase(it);
    socket->disconnect(this);
    emit clientCountChanged(clientCount());
}

void ShareServer::drop(QTcpSocket *socket, const QString &why)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    // Copied because forget() erases the entry, and the note still needs the name.
    const QString name = it->second.name;
    forget(socket);
    // What was written still goes out (a last error reply) before the connection closes.
    socket->disconnectFromHost();
    // drop() can run inside one of the socket's own signals, so deletion has to wait for the event
    // loop.
    socket->deleteLater();
    emit note(QStringLiteral("Tracker %1 %2").arg(name, why));
}

void ShareServer::closeLater(QTcpSocket *socket, const QString &why)
{
    const QString name = m_clients.at(socket).name;
    forget(socket);
    // Whatever else it sends is read and thrown away: bytes left unread at the close
    // would make the system reset the connection, and the client could lose the reply.
    socket->setReadBufferSize(0);
    // Empties what is already buffered; the readyRead handler below deals with what comes later.
    socket->readAll();
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the context here, so the timer does nothing if the client hung up first and
    // the socket is already deleted.
    QTimer::singleShot(CloseDelay, socket, [socket] {
        socket->disconnectFromHost();
        socket->deleteLater();
    });
    emit note(QStringLiteral("Tracker %1 %2").arg(name, why));
}

} // namespace pivotrix
