#pragma once

#include "share/rotctlprotocol.h"
#include "share/sharequeue.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <map>

class QTcpSocket;

namespace pivotrix {

// Lets tracking programs steer the controller as if it were hamlib's rotator daemon:
// a TCP server that reads their requests (rotctlprotocol.h) and puts what needs the
// controller into the shared queue. Runs on the thread that owns it, like the rest of
// the link; nothing it does waits.
//
// A client is served one request at a time, in order; while its request waits for the
// controller, what it sends next waits in a small buffer (and then in the network),
// so a client that floods the server slows only itself. A request line longer than
// rotctl::MaxRequestBytes gets "RPRT -1" and the connection is closed; so is a client
// that leaves more than MaxUnreadReplyBytes of replies unread. A client that goes away
// is forgotten at once: its waiting request is dropped, the reply to one already sent
// is discarded. Clients beyond MaxClients are closed as soon as they connect.
class ShareServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 4533;
    static constexpr int MaxClients = 4;
    static constexpr qint64 ReadBufferBytes = 4096;
    static constexpr qint64 MaxUnreadReplyBytes = 64 * 1024;

    struct Address
    {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port = DefaultPort;
    };
    // "[ADDRESS:]PORT": "4533", "192.168.1.2:4533", "[::1]:4533", "localhost:4533";
    // an empty text is the default (loopback, 4533). Port 0 takes any free port. Throws
    // Error("\"<text>\" is not an address to share on: [ADDRESS:]PORT, such as 4533
    // or 127.0.0.1:4533") for anything else.
    static Address parseAddress(const QString &text);

    explicit ShareServer(ShareQueue &queue, QObject *parent = nullptr);
    ~ShareServer() override;

    // Starts listening (closing first if already listening). Throws
    // Error("Could not share the controller on <address>:<port>: <reason>").
    void listen(const Address &where);
    // Stops listening and closes every client.
    void close();

    bool isListening() const { return m_server.isListening(); }
    // The port listened on (the one chosen, when 0 was asked for); 0 when closed.
    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    int clientCount() const { return int(m_clients.size()); }

signals:
    // A client came or went, or all were closed.
    void clientCountChanged(int count);

private:
    struct Client
    {
        bool busy = false; // a request waits for the queue
        quint64 ticket = 0;
    };

    void acceptClients();
    void readRequests(QTcpSocket *socket);
    // true when the socket is still served afterwards
    bool handle(QTcpSocket *socket, QByteArrayView line);
    void reply(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket);

    ShareQueue &m_queue;
    QTcpServer m_server;
    std::map<QTcpSocket *, Client> m_clients;
};

} // namespace pivotrix
