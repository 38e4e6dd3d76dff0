// The rotator daemon Pivotrix plays: real TCP clients on the loopback address against
// the server, with a fake controller behind the queue that answers a position query
// with AZ=123EL=045 (or holds its answers, or says nothing).
#include "link/error.h"
#include "share/shareserver.h"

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
    int held = 0;
    ShareQueue queue{[this](const QByteArray &command) { receive(command); }};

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

    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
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
    void severalClients();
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
    auto c = f.client();
    QVERIFY(c);
    c->send("\\dump_state\n");
    QTRY_VERIFY_WITH_TIMEOUT(c->received.endsWith("done\n"), Patience);
    QVERIFY(c->received.startsWith("1\n603\nmin_az=0.000000\n"));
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

    c->send("q\n");
    QTRY_VERIFY_WITH_TIMEOUT(c->closed(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(f.server.clientCount(), 0, Patience);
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
    QTRY_VERIFY_WITH_TIMEOUT(flood->closed(), Patience);
    QVERIFY2(flood->received.isEmpty() || flood->received == "RPRT -1\n",
             flood->received.constData());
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
