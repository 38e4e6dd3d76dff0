// The rotator daemon Pivotrix plays: real TCP clients on the loopback address against
// the server, with a fake controller behind the queue that answers a position query
// with AZ=123EL=045 (or holds its answers, or says nothing).
#include "link/error.h"
#include "share/shareserver.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace pivotrix;
using namespace std::chrono_literals;

namespace {

constexpr int Patience = 10000; // ms; bounds every wait, asserts no speed

// The controller behind the line, as the queue meets it: what is sent is recorded, and
// the log's lines come back through the event loop as from the serial port.
struct FakeController
{
    enum class Mode { Answer, Hold, Silent };
    Mode mode = Mode::Answer;
    QByteArrayList sent;
    QStringList origins; // who asked for each
    int held = 0;
    ShareQueue queue{[this](const QByteArray &command, const QString &origin) {
        origins.append(origin);
        receive(command);
    }};

    void receive(const QByteArray &command)
    {
        sent.append(command);
        QString lines = QString::fromLatin1(command) + u'\n'; // the echo the log shows
        if (command.startsWith('C')) {
            if (mode == Mode::Hold)
                ++held;
            if (mode != Mode::Answer)
                return;
            lines += u"AZ=123EL=045\n";
        } else {
            lines += u'\n'; // W and S answer with an empty line
        }
        QTimer::singleShot(0, &queue, [this, lines] { queue.onLinesLogged(lines); });
    }

    void release(const QString &reply)
    {
        QVERIFY(held > 0);
        --held;
        queue.onLinesLogged(reply + u'\n');
    }
};

// A tracker's end of the connection: everything it receives, gathered.
struct Client
{
    QTcpSocket socket;
    QByteArray received;

    explicit Client(quint16 port, const QHostAddress &host = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(host, port);
    }
    // Its address as the server names it.
    QString name() const { return QStringLiteral("127.0.0.1:%1").arg(socket.localPort()); }
    bool connected() { return socket.waitForConnected(Patience); }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

struct Fixture
{
    FakeController controller;
    ShareServer server{controller.queue};

    Fixture() { server.listen({QHostAddress::LocalHost, 0}); }
    std::unique_ptr<Client> client()
    {
        auto c = std::make_unique<Client>(server.port());
        if (!c->connected())
            return nullptr;
        return c;
    }
};

} // namespace

class TestShareServer : public QObject
{
    Q_OBJECT

private slots:
    void parseAddress_data();
    void parseAddress();
    void listensOnLoopbackByDefault();
    void conversation();
    void lineEnds_data();
    void lineEnds();
    void severalClients();
    void idleClientMakesRoom();
    void allowed_data();
    void allowed();
    void notAllowedIsClosed();
    void garbage();
    void oversizedLine();
    void vanishMidRequest();
    void silentController();
    void rotctlEndToEnd();
};

void TestShareServer::parseAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<int>("port");
    const QHostAddress loopback(QHostAddress::LocalHost);
    QTest::newRow("empty") << "" << true << loopback << 4533;
    QTest::newRow("port") << "4533" << true << loopback << 4533;
    QTest::newRow("other port") << "12000" << true << loopback << 12000;
    QTest::newRow("IPv4") << "192.168.1.2:4534" << true << QHostAddress("192.168.1.2") << 4534;
    QTest::newRow("all") << "0.0.0.0:4533" << true << QHostAddress("0.0.0.0") << 4533;
    QTest::newRow("IPv6") << "[::1]:4533" << true << QHostAddress("::1") << 4533;
    QTest::newRow("localhost") << "localhost:4535" << true << loopback << 4535;
    QTest::newRow("highest port") << "65535" << true << loopback << 65535;
    QTest::newRow("port too high") << "65536" << false << QHostAddress() << 0;
    QTest::newRow("IPv6 without brackets") << "::1:4533" << false << QHostAddress() << 0;
    QTest::newRow("host name") << "example.org:4533" << false << QHostAddress() << 0;
    QTest::newRow("no port") << "127.0.0.1:" << false << QHostAddress() << 0;
    QTest::newRow("no address") << ":4533" << false << QHostAddress() << 0;
    QTest::newRow("sign") << "+4533" << false << QHostAddress() << 0;
    QTest::newRow("words") << "share" << false << QHostAddress() << 0;
}

void TestShareServer::parseAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QHostAddress, address);
    QFETCH(int, port);
    try {
        const ShareServer::Address got = ShareServer::parseAddress(text);
        QVERIFY(valid);
        QCOMPARE(got.address, address);
        QCOMPARE(int(got.port), port);
    } catch (const Error &e) {
        QVERIFY2(!valid, qPrintable(e.message()));
        QCOMPARE(e.message(), u'"' + text +
                                  QStringLiteral("\" is not an address to share on: "
                                                 "[ADDRESS:]PORT, such as 4533 or 127.0.0.1:4533"));
    }
}

// The default is the loopback address: a port taken there is reported with it.
void TestShareServer::listensOnLoopbackByDefault()
{
    Fixture f;
    ShareServer second(f.controller.queue);
    ShareServer::Address where;
    where.port = f.server.port();
    try {
        second.listen(where);
        QFAIL("a port in use was taken");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Could not share the controller on "
                                                       "127.0.0.1:%1: ")
                                            .arg(where.port)),
                 qPrintable(e.message()));
    }
}

// What a tracker does: learn the range, read, set, stop, try to park, leave.
void TestShareServer::conversation()
{
    Fixture f;
    QSignalSpy notes(&f.server, &ShareServer::note);
    auto c = f.client();
    QVERIFY(c);
    c->send("\\dump_state\n");
    QTRY_VERIFY_WITH_TIMEOUT(c->received.endsWith("done\n"), Patience);
    QVERIFY(c->received.startsWith("1\n603\nmin_az=-180.000000\nmax_az=360.000000\n"));
    c->received.clear();
    // Once the controller has told its rotation capability, the overlap is offered.
    f.controller.queue.onLinesLogged(QStringLiteral("Azimuth rotation capability is 450\n"));
    c->send("\\dump_state\n");
    QTRY_VERIFY_WITH_TIMEOUT(c->received.endsWith("done\n"), Patience);
    QVERIFY(c->received.startsWith("1\n603\nmin_az=-180.000000\nmax_az=450.000000\n"));
    c->received.clear();

    c->send("p\n");
    QTRY_COMPARE_WITH_TIMEOUT(c->received, QByteArray("123.00\n45.00\n"), Patience);
    c->received.clear();
    // Several in one write: answered in order, each after the one before.
    c->send("P 10 20\n+\\get_pos\nS\nK\n_\n");
    const QByteArray replies = "RPRT 0\n"
                               "get_pos:\nAzimuth: 123.00\nElevation: 45.00\nRPRT 0\n"
                               "RPRT 0\n"
                               "RPRT -11\n"
                               "Pivotrix GS-232 controller\n";
    QTRY_COMPARE_WITH_TIMEOUT(c->received, replies, Patience);
    QCOMPARE(f.controller.sent, (QByteArrayList{"C2", "W010 020", "C2", "S"}));

    QVERIFY(f.controller.origins.count(c->name()) == f.controller.origins.size());

    const QString name = c->name();
    c->send("q\n");
    QTRY_VERIFY_WITH_TIMEOUT(c->closed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), 0, Patience);
    // Its coming and going are noted with its address.
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes[0][0].toString(), QStringLiteral("Tracker %1 connected").arg(name));
    QCOMPARE(notes[1][0].toString(), QStringLiteral("Tracker %1 left").arg(name));
}

// Requests end at LF, CR LF or CR alone, in one packet or cut anywhere; several on a
// line run in order.
void TestShareServer::lineEnds_data()
{
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QByteArrayList>("sent");
    const QByteArray pos = "123.00\n45.00\n";
    QTest::newRow("CR alone") << QByteArrayList{"p\r"} << pos << QByteArrayList{"C2"};
    QTest::newRow("CR LF") << QByteArrayList{"p\r\nS\r\n"} << pos + "RPRT 0\n"
                           << QByteArrayList{"C2", "S"};
    QTest::newRow("CR LF cut between") << QByteArrayList{"p\r", "\nS\r", "\n"} << pos + "RPRT 0\n"
                                       << QByteArrayList{"C2", "S"};
    QTest::newRow("CRs") << QByteArrayList{"p\rP 10 20\rp\r"} << pos + "RPRT 0\n" + pos
                         << QByteArrayList{"C2", "W010 020", "C2"};
    QTest::newRow("two on a line") << QByteArrayList{"p P 10 10\n"} << pos + "RPRT 0\n"
                                   << QByteArrayList{"C2", "W010 010"};
    QTest::newRow("two on a line, then one")
        << QByteArrayList{"pp\r\n", "S\n"} << pos + pos + "RPRT 0\n"
        << QByteArrayList{"C2", "C2", "S"};
    QTest::newRow("quit ends the line")
        << QByteArrayList{"q p\n"} << QByteArray() << QByteArrayList{};
}

void TestShareServer::lineEnds()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QByteArray, replies);
    QFETCH(QByteArrayList, sent);
    Fixture f;
    auto c = f.client();
    QVERIFY(c);
    for (const QByteArray &packet : packets) {
        c->send(packet);
        c->socket.flush();
        QTest::qWait(20); // each its own packet
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.controller.sent.size(), sent.size(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(c->received, replies, Patience);
    QCOMPARE(f.controller.sent, sent);
}

// Four trackers at once, one of them silent in the middle of a line: the other three
// are all answered, in their own order; a fifth is turned away.
void TestShareServer::severalClients()
{
    Fixture f;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < ShareServer::MaxClients; ++i) {
        clients.push_back(f.client());
        QVERIFY(clients.back());
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), ShareServer::MaxClients, Patience);
    Client fifth(f.server.port());
    QTRY_VERIFY_WITH_TIMEOUT(fifth.closed(), Patience);
    QCOMPARE(fifth.received, QByteArray());
    QCOMPARE(f.server.clientCount(), ShareServer::MaxClients);

    clients[0]->send("P 1"); // and nothing more
    for (int i = 1; i < ShareServer::MaxClients; ++i)
        clients[i]->send("p\nP " + QByteArray::number(i) + " 0\np\n");
    for (int i = 1; i < ShareServer::MaxClients; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(clients[i]->received,
                                  QByteArray("123.00\n45.00\nRPRT 0\n123.00\n45.00\n"), Patience);
    }
    QCOMPARE(f.controller.sent.count("C2"), 6);
    for (const QByteArray w : {"W001 000", "W002 000", "W003 000"})
        QCOMPARE(f.controller.sent.count(w), 1);
    QCOMPARE(clients[0]->received, QByteArray());

    // The silent one finishes its line later and is served like the rest.
    clients[0]->send(" 2\n");
    QTRY_COMPARE_WITH_TIMEOUT(clients[0]->received, QByteArray("RPRT 0\n"), Patience);
    QCOMPARE(f.controller.sent.last(), QByteArray("W001 002"));
}

// Four connections that send nothing (stale sockets, a crashed client) keep nobody out:
// a new tracker takes the place of the one quiet for longest, once that is past the
// idle limit; one whose request is under way keeps its place.
void TestShareServer::idleClientMakesRoom()
{
    Fixture f;
    f.server.setIdleLimit(300ms);
    f.controller.mode = FakeController::Mode::Hold;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < ShareServer::MaxClients; ++i) {
        clients.push_back(f.client());
        QVERIFY(clients.back());
        QTest::qWait(20); // connected one after another: the first is the stalest
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), ShareServer::MaxClients, Patience);
    clients[0]->send("p\n"); // under way, however long the controller takes
    QTRY_COMPARE_WITH_TIMEOUT(f.controller.held, 1, Patience);
    QTest::qWait(400);
    clients[3]->send("S\n");                                          // active again
    QTRY_COMPARE_WITH_TIMEOUT(f.controller.sent.size(), 1, Patience); // behind the held p

    QSignalSpy notes(&f.server, &ShareServer::note);
    const QString stale = clients[1]->name();
    Client fifth(f.server.port());
    QTRY_VERIFY_WITH_TIMEOUT(clients[1]->closed(), Patience);
    QVERIFY(!clients[0]->closed() && !clients[2]->closed() && !clients[3]->closed());
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isEmpty(), Patience);
    QVERIFY2(notes[0][0].toString().startsWith(
                 QStringLiteral("Tracker %1 closed: no request for ").arg(stale)),
             qPrintable(notes[0][0].toString()));
    f.controller.mode = FakeController::Mode::Answer;
    f.controller.release(QStringLiteral("AZ=123EL=045"));
    fifth.send("p\n");
    QTRY_COMPARE_WITH_TIMEOUT(fifth.received, QByteArray("123.00\n45.00\n"), Patience);
    QCOMPARE(f.server.clientCount(), ShareServer::MaxClients);

    // None quiet past the limit: a sixth is turned away.
    f.server.setIdleLimit(ShareServer::IdleLimit);
    QSignalSpy later(&f.server, &ShareServer::note);
    Client sixth(f.server.port());
    QTRY_VERIFY_WITH_TIMEOUT(sixth.closed(), Patience);
    QCOMPARE(f.server.clientCount(), ShareServer::MaxClients);
    QTRY_VERIFY_WITH_TIMEOUT(!later.isEmpty(), Patience);
    QVERIFY2(later.last()[0].toString().endsWith(QStringLiteral("turned away: 4 trackers are "
                                                                "connected")),
             qPrintable(later.last()[0].toString()));
}

// [Share] Allow: addresses and networks, parted by commas or blanks; the loopback
// address is always let in; a word that is neither stops the sharing with its name.
void TestShareServer::allowed_data()
{
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("in");
    QTest::newRow("none: everyone") << ""
                                    << "192.0.2.7" << true;
    QTest::newRow("network") << "192.168.1.0/24"
                             << "192.168.1.77" << true;
    QTest::newRow("outside the network") << "192.168.1.0/24"
                                         << "192.168.2.1" << false;
    QTest::newRow("one address, another peer") << "10.0.0.7"
                                               << "10.0.0.8" << false;
    QTest::newRow("list") << "10.0.0.7, 192.168.1.0/24 2001:db8::/32"
                          << "2001:db8::5" << true;
    QTest::newRow("IPv4 peer on a dual-stack socket") << "192.168.1.0/24"
                                                      << "::ffff:192.168.1.9" << true;
    QTest::newRow("loopback always") << "192.168.1.0/24"
                                     << "127.0.0.1" << true;
    QTest::newRow("IPv6 loopback always") << "10.0.0.0/8"
                                          << "::1" << true;
    QTest::newRow("not an address") << "192.168.1.0/24, lan"
                                    << "192.168.1.1" << false;
}

void TestShareServer::allowed()
{
    QFETCH(QString, allow);
    QFETCH(QString, peer);
    QFETCH(bool, in);
    try {
        const ShareServer::Networks networks = ShareServer::parseAllowed(allow);
        QCOMPARE(ShareServer::isAllowed(networks, QHostAddress(peer)), in);
    } catch (const Error &e) {
        QVERIFY(allow.endsWith(u"lan"));
        QCOMPARE(e.message(), QStringLiteral("[Share] Allow in the settings file: \"lan\" is no "
                                             "address or network; write them like 192.168.1.7 or "
                                             "192.168.1.0/24, parted by commas."));
    }
}

// A peer outside [Share] Allow is closed as it connects, and noted; it needs an address
// of this machine other than the loopback.
void TestShareServer::notAllowedIsClosed()
{
    QHostAddress own;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            own = a;
    }
    if (own.isNull())
        QSKIP("this machine has no address but the loopback");
    Fixture f;
    f.server.listen({QHostAddress::AnyIPv4, 0});
    f.server.setAllowed(ShareServer::parseAllowed(QStringLiteral("198.51.100.0/24")));
    QSignalSpy notes(&f.server, &ShareServer::note);
    Client outsider(f.server.port(), own);
    QTRY_VERIFY_WITH_TIMEOUT(outsider.closed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, Patience);
    QVERIFY2(notes[0][0].toString().endsWith(QStringLiteral(" turned away: not in [Share] Allow")),
             qPrintable(notes[0][0].toString()));
    QCOMPARE(f.server.clientCount(), 0);
    // The loopback address is let in all the same.
    Client local(f.server.port());
    QVERIFY(local.connected());
    local.send("p\n");
    QTRY_COMPARE_WITH_TIMEOUT(local.received, QByteArray("123.00\n45.00\n"), Patience);
}

// Garbage gets an error and the connection stays usable; nothing reaches the line.
void TestShareServer::garbage()
{
    Fixture f;
    auto c = f.client();
    QVERIFY(c);
    c->send(QByteArray("\x01\xff\x00\n", 4) + "x\n" + "P north up\n" + "\n" + "p\n");
    QTRY_COMPARE_WITH_TIMEOUT(c->received, QByteArray("RPRT -1\nRPRT -4\nRPRT -1\n123.00\n45.00\n"),
                              Patience);
    QCOMPARE(f.controller.sent, QByteArrayList{"C2"});
}

// A line of megabytes: the sender is cut off after its first few KiB and the others do
// not notice.
void TestShareServer::oversizedLine()
{
    Fixture f;
    auto flood = f.client();
    auto other = f.client();
    QVERIFY(flood && other);
    flood->send(QByteArray(4 * 1024 * 1024, 'p'));
    other->send("p\n");
    // It is told why before the close.
    QTRY_COMPARE_WITH_TIMEOUT(flood->received, QByteArray("RPRT -1\n"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(flood->closed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(other->received, QByteArray("123.00\n45.00\n"), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), 1, Patience);
    // A line just within the bound is a request.
    other->received.clear();
    other->send("p" + QByteArray(rotctl::MaxRequestBytes - 1, ' ') + '\n');
    QTRY_COMPARE_WITH_TIMEOUT(other->received, QByteArray("123.00\n45.00\n"), Patience);
    QVERIFY(f.controller.sent.size() == 2);
}

// A tracker that goes away while the controller works on its query: the answer is
// not given to the next tracker, which gets the answer to its own.
void TestShareServer::vanishMidRequest()
{
    Fixture f;
    f.controller.mode = FakeController::Mode::Hold;
    auto gone = f.client();
    auto stays = f.client();
    QVERIFY(gone && stays);
    // What it sends after its query waits in its own buffer, not in the queue, and is
    // gone with it.
    gone->send("p\n");
    QTRY_COMPARE_WITH_TIMEOUT(f.controller.held, 1, Patience);
    gone->send("p\n");
    QTest::qWait(100); // for it to arrive: nothing to see when it has
    QCOMPARE(f.controller.queue.pending(), 1);
    gone->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), 1, Patience);
    stays->send("p\n");
    // Its query waits behind the one in flight, then goes out once that is answered.
    QTest::qWait(50);
    QCOMPARE(f.controller.sent.size(), 1);
    f.controller.release(QStringLiteral("AZ=001EL=001"));
    QTRY_COMPARE_WITH_TIMEOUT(f.controller.held, 1, Patience);
    QCOMPARE(stays->received, QByteArray());
    f.controller.release(QStringLiteral("AZ=200EL=010"));
    QTRY_COMPARE_WITH_TIMEOUT(stays->received, QByteArray("200.00\n10.00\n"), Patience);
    QCOMPARE(f.controller.sent.size(), 2);
}

// A controller that never answers costs the tracker a timeout code, not a hang.
void TestShareServer::silentController()
{
    Fixture f;
    f.controller.mode = FakeController::Mode::Silent;
    f.controller.queue.setReplyTimeout(100ms);
    auto c = f.client();
    QVERIFY(c);
    c->send("p\n+p\nP 5 5\n");
    QTRY_COMPARE_WITH_TIMEOUT(c->received, QByteArray("RPRT -5\nget_pos:\nRPRT -5\nRPRT 0\n"),
                              Patience);
}

// hamlib's own client, two at once: read, set, stop, and a park that is refused.
void TestShareServer::rotctlEndToEnd()
{
    const QString rotctl = QStandardPaths::findExecutable(QStringLiteral("rotctl"));
    if (rotctl.isEmpty())
        QSKIP("rotctl (hamlib) is not installed");
    Fixture f;
    const QString where = QStringLiteral("127.0.0.1:%1").arg(f.server.port());
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const char *target : {"10 20", "200 45"}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{"-m", "2", "-r", where, "p", "P"};
        args += QString::fromLatin1(target).split(u' ');
        args += {"S", "p"};
        p->start(rotctl, args);
        runs.push_back(std::move(p));
    }
    for (auto &p : runs) {
        QSignalSpy done(p.get(), &QProcess::finished);
        QVERIFY(p->state() == QProcess::NotRunning || done.wait(Patience));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(p->readAllStandardOutput(), QByteArray("123.00\n45.00\n"
                                                        "123.00\n45.00\n"));
    }
    QCOMPARE(f.controller.sent.count("W010 020"), 1);
    QCOMPARE(f.controller.sent.count("W200 045"), 1);
    QCOMPARE(f.controller.sent.count("S"), 2);
    QCOMPARE(f.controller.sent.count("C2"), 4);

    QProcess park;
    park.start(rotctl, {"-m", "2", "-r", where, "K"});
    QSignalSpy done(&park, &QProcess::finished);
    QVERIFY(park.state() == QProcess::NotRunning || done.wait(Patience));
    const QByteArray said = park.readAllStandardOutput() + park.readAllStandardError();
    QVERIFY2(park.exitCode() != 0, said.constData());
    QVERIFY2(said.contains("Feature not available"), said.constData());
}

QTEST_GUILESS_MAIN(TestShareServer)
#include "tst_shareserver.moc"
