#pragma once

#include "share/rotctlprotocol.h"
#include "share/sharequeue.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <map>
#include <utility>

class QTcpSocket;

namespace pivotrix {

// Lets tracking programs steer the controller as if it were hamlib's rotator daemon:
// a TCP server that reads their requests (rotctlprotocol.h) and puts what needs the
// controller into the shared queue. Runs on the thread that owns it, like the rest of
// the link; nothing it does waits.
//
// A request line ends at LF, CR LF or CR alone; its requests run one after another. A
// client is served one request at a time, in order; while its request waits for the
// controller, what it sends next waits in a small buffer (and then in the network),
// so a client that floods the server slows only itself. A request line longer than
// rotctl::MaxRequestBytes gets "RPRT -1" and the connection is closed a moment later
// (at once, the client's unread bytes would reset the connection and lose the reply);
// a client that leaves more than MaxUnreadReplyBytes of replies unread is closed at
// once. A client that goes away is forgotten at once: its waiting request is dropped,
// the reply to one already sent is discarded. When MaxClients are connected, a new
// one takes the place of the one that has sent no request for longest, if that was
// IdleLimit ago or more; otherwise it is closed as soon as it connects. Peers outside
// the allowed networks (setAllowed) are closed as soon as they connect.
class ShareServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultPort = 4533;
    static constexpr int MaxClients = 4;
    static constexpr qint64 ReadBufferBytes = 4096;
    static constexpr qint64 MaxUnreadReplyBytes = 64 * 1024;
    // gpredict asks for the position at least every 10 s while it steers (every second
    // by default), rotctl's interactive prompt whenever its user types.
    static constexpr std::chrono::milliseconds IdleLimit{30'000};
    // How long a client told "RPRT -1" for an over-long line has to read it.
    static constexpr std::chrono::milliseconds CloseDelay{1000};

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
    // The address as the operator writes it: 127.0.0.1:4533, [::1]:4533.
    static QString addressText(const QHostAddress &address, quint16 port);

    // Who may connect: the networks "[Share] Allow=" names in the settings file
    // (addresses or networks, parted by commas or blanks: "192.168.1.0/24, 10.0.0.7");
    // an empty text lets everyone in. The loopback address is always let in: it is
    // this machine. Throws Error naming the entry that is no address or network.
    using Networks = QList<std::pair<QHostAddress, int>>;
    static Networks parseAllowed(const QString &text);
    static bool isAllowed(const Networks &allowed, const QHostAddress &peer);
    void setAllowed(const Networks &allowed) { m_allowed = allowed; }

    std::chrono::milliseconds idleLimit() const { return m_idleLimit; }
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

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
    // Something the operator is to find in the log: a client that came, went, was
    // turned away or closed, with its address.
    void note(const QString &text);

private:
    using Clock = std::chrono::steady_clock;
    struct Client
    {
        QString name;      // its address, as the log names it
        bool busy = false; // a request waits for the queue
        quint64 ticket = 0;
        std::deque<rotctl::Request> rest; // the requests of its line still to run
        Clock::time_point lastRequest;
    };

    void acceptClients();
    // Makes room for one more client; false when every place is in use.
    bool makeRoom();
    void readRequests(QTcpSocket *socket);
    // true when the socket is still served afterwards
    bool handle(QTcpSocket *socket, const rotctl::Request &request);
    void reply(QTcpSocket *socket, const QByteArray &bytes);
    // Forgets the client; the connection closes once what was written has gone out.
    void drop(QTcpSocket *socket, const QString &why);
    // Forgets the client and closes its connection after CloseDelay, reading nothing.
    void closeLater(QTcpSocket *socket, const QString &why);
    void forget(QTcpSocket *socket);

    ShareQueue &m_queue;
    QTcpServer m_server;
    std::map<QTcpSocket *, Client> m_clients;
    Networks m_allowed;
    std::chrono::milliseconds m_idleLimit = IdleLimit;
};

} // namespace pivotrix
