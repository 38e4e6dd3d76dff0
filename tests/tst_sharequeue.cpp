// The queue that shares the one serial line: commands go out one at a time in order,
// position replies find their asker among the other lines, and a silent controller
// costs the asker a timeout, never a hang. The controller here is a fake: a list of
// what was sent, and log lines fed by hand.
#include "link/error.h"
#include "link/positionreader.h"
#include "share/sharequeue.h"

#include <QtTest>

#include <memory>

using namespace pivotrix;
using namespace std::chrono_literals;

namespace {

struct Outcome
{
    int calls = 0;
    ShareQueue::Result result;
};

struct Fixture
{
    QByteArrayList sent;
    bool portOpen = true;
    ShareQueue queue{[this](const QByteArray &command, const QString &) {
        if (!portOpen)
            fail(QStringLiteral("ComPort error: the port is closed."));
        sent.append(command);
    }};

    quint64 ask(const QByteArray &command, Outcome &outcome, const QString &origin = QString())
    {
        return queue.submit(command, origin, [&outcome](const ShareQueue::Result &r) {
            ++outcome.calls;
            outcome.result = r;
        });
    }
};

} // namespace

class TestShareQueue : public QObject
{
    Q_OBJECT

private slots:
    void positionLines_data();
    void positionLines();
    void oneAtATimeInOrder();
    void dumpPassesBy();
    void silentController();
    void cancelled();
    void portClosed();
    void whoseLines();
};

// The replies to C, C2 and B, read by the queue for a tracker and by the Antenna
// window's reader alike: the same line gives both the same heading and elevation, or
// neither anything.
void TestShareQueue::positionLines_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("az"); // -1: none
    QTest::addColumn<int>("el");
    QTest::newRow("C2") << QByteArray("C2") << "AZ=123EL=045" << 123 << 45;
    QTest::newRow("C2 below the horizon") << QByteArray("C2") << "AZ=123EL=-005" << 123 << -5;
    QTest::newRow("C2 west of north, as written")
        << QByteArray("C2") << "AZ=-005EL=010" << 355 << 10;
    QTest::newRow("C") << QByteArray("C") << "AZ=007" << 7 << -1;
    QTest::newRow("B") << QByteArray("B") << "EL=045" << -1 << 45;
    QTest::newRow("GS-232A C2") << QByteArray("C2") << "+0180+0045" << 180 << 45;
    QTest::newRow("GS-232A C") << QByteArray("C") << "+0359" << 359 << -1;
    QTest::newRow("GS-232A B") << QByteArray("B") << "+0045" << -1 << 45;
    QTest::newRow("minus zero, never written") << QByteArray("B") << "-0000" << -1 << -1;
    QTest::newRow("GS-232A lone number after C2") << QByteArray("C2") << "+0180" << -1 << -1;
    QTest::newRow("dump line") << QByteArray("C2") << "\tAZ:IDLE  Q:-  AZ:180  AZ_raw:180" << -1
                               << -1;
    QTest::newRow("error") << QByteArray("C2") << "?>" << -1 << -1;
    QTest::newRow("empty") << QByteArray("C2") << "" << -1 << -1;
    QTest::newRow("two digits") << QByteArray("C2") << "AZ=12EL=045" << -1 << -1;
    QTest::newRow("trailing text") << QByteArray("C2") << "AZ=123EL=045x" << -1 << -1;
    QTest::newRow("backslash azimuth") << QByteArray("C2") << "\\!OKAZ450.000000" << -1 << -1;
    QTest::newRow("echo") << QByteArray("C2") << "C2" << -1 << -1;
}

void TestShareQueue::positionLines()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, line);
    QFETCH(int, az);
    QFETCH(int, el);

    Fixture f;
    Outcome o;
    f.ask(command, o);
    QTRY_COMPARE(f.sent.size(), 1);
    // The queue sees the echo, then the reply, as the log gives them.
    f.queue.onLinesLogged(QString::fromLatin1(command) + u'\n' + line + u'\n');
    // What the tracker is told: the compass heading, 0 for an axis not said.
    QCOMPARE(o.calls, az >= 0 || el != -1 ? 1 : 0);
    if (o.calls == 1) {
        const QByteArray told =
            rotctl::formatReply(rotctl::parseLine("p").first(), o.result.code, o.result.position);
        QCOMPARE(told, QByteArray::number(qMax(az, 0)) + ".00\n" +
                           QByteArray::number(el == -1 ? 0 : el) + ".00\n");
    }

    // The reader takes \?AZ's reply too, for the Antenna window: no C reply, though.
    if (line.startsWith(u'\\'))
        return;
    PositionReader reader;
    reader.readLines(QString::fromLatin1(command) + u'\n' + line + u'\n');
    const Position &p = reader.position();
    QCOMPARE(p.azimuth, az >= 0 ? std::optional<double>(az) : std::nullopt);
    // C2's elevation counts once the controller has shown an elevation axis; B's at once.
    if (command != "C2" || el != 0)
        QCOMPARE(p.elevation, el != -1 ? std::optional<double>(el) : std::nullopt);
}

// Three askers at once: the second position query is not sent before the first has
// its answer, the W in between is done once sent, and each asker gets its own reply.
void TestShareQueue::oneAtATimeInOrder()
{
    Fixture f;
    Outcome first, set, second;
    f.ask("C2", first);
    f.ask("W010 020", set);
    f.ask("C2", second);
    QCOMPARE(first.calls, 0); // never from inside submit
    QTRY_COMPARE(f.sent, QByteArrayList{"C2"});

    f.queue.onLinesLogged(QStringLiteral("C2\nAZ=123EL=045\n"));
    QCOMPARE(first.calls, 1);
    QCOMPARE(first.result.code, int(rotctl::Ok));
    QCOMPARE(first.result.position, std::optional(PositionReply{123, 45}));
    QTRY_COMPARE(f.sent, (QByteArrayList{"C2", "W010 020", "C2"}));
    QCOMPARE(set.calls, 1);
    QCOMPARE(set.result.code, int(rotctl::Ok));
    QCOMPARE(second.calls, 0);

    // The W's empty line and a stray error line are nobody's position.
    f.queue.onLinesLogged(QStringLiteral("\n?>\n"));
    QCOMPARE(second.calls, 0);
    f.queue.onLinesLogged(QStringLiteral("AZ=010EL=020\n"));
    QCOMPARE(second.calls, 1);
    QCOMPARE(second.result.position, std::optional(PositionReply{10, 20}));
    QCOMPARE(f.queue.pending(), 0);
}

// A debug dump block arriving around the reply changes nothing; a block that comes in
// the same batch as the reply does not hide it.
void TestShareQueue::dumpPassesBy()
{
    Fixture f;
    Outcome o;
    f.ask("C2", o);
    QTRY_COMPARE(f.sent.size(), 1);
    f.queue.onLinesLogged(
        QStringLiteral("debug: \t2023.10.06.2200\t\tUptime:4\t\tGS-232B\n"
                       "\tAZ:IDLE  Q:-  AZ:180  AZ_raw:180  Analog:1  Range:1-1023\n"
                       "\tCONFIG_NOT_DIRTY\n\n\n\n\nAZ=180EL=000\n\tAZ:IDLE\n"));
    QCOMPARE(o.calls, 1);
    QCOMPARE(o.result.position, std::optional(PositionReply{180, 0}));
}

// The controller never answers: the asker gets Timeout, the next request goes out,
// and the reply that comes late to the first is taken by the second, which is as
// fresh a position as it asked for.
void TestShareQueue::silentController()
{
    Fixture f;
    f.queue.setReplyTimeout(50ms);
    Outcome first, second;
    f.ask("C2", first);
    f.ask("C2", second);
    QTRY_COMPARE(first.calls, 1);
    QCOMPARE(first.result.code, int(rotctl::Timeout));
    QCOMPARE(first.result.position, std::nullopt);
    QTRY_COMPARE(f.sent.size(), 2);
    QTRY_COMPARE(second.calls, 1);
    QCOMPARE(second.result.code, int(rotctl::Timeout));
    f.queue.onLinesLogged(QStringLiteral("AZ=123EL=045\n"));
    QCOMPARE(first.calls, 1);
    QCOMPARE(second.calls, 1);
    QCOMPARE(f.queue.pending(), 0);
}

// An asker that is gone: a waiting request is never sent; one in flight keeps the line
// until its reply, which goes nowhere, and the next asker is not given it.
void TestShareQueue::cancelled()
{
    Fixture f;
    Outcome gone, waiting, next;
    const quint64 inFlight = f.ask("C2", gone);
    const quint64 queued = f.ask("S", waiting);
    f.ask("C2", next);
    QTRY_COMPARE(f.sent.size(), 1);
    f.queue.cancel(inFlight);
    f.queue.cancel(queued);
    QCOMPARE(f.queue.pending(), 2);
    f.queue.onLinesLogged(QStringLiteral("AZ=001EL=002\n"));
    QCOMPARE(gone.calls, 0);
    QTRY_COMPARE(f.sent, (QByteArrayList{"C2", "C2"}));
    QCOMPARE(waiting.calls, 0);
    QCOMPARE(next.calls, 0);
    f.queue.onLinesLogged(QStringLiteral("AZ=003EL=004\n"));
    QCOMPARE(next.calls, 1);
    QCOMPARE(next.result.position, std::optional(PositionReply{3, 4}));
}

// A send that fails gives its asker IoError and does not stop the queue.
void TestShareQueue::portClosed()
{
    Fixture f;
    f.portOpen = false;
    Outcome a, b;
    f.ask("C2", a);
    f.ask("S", b);
    QTRY_COMPARE(b.calls, 1);
    QCOMPARE(a.calls, 1);
    QCOMPARE(a.result.code, int(rotctl::IoError));
    QCOMPARE(b.result.code, int(rotctl::IoError));
    f.portOpen = true;
    f.ask("S", b);
    QTRY_COMPARE(b.calls, 2);
    QCOMPARE(b.result.code, int(rotctl::Ok));
    QCOMPARE(f.sent, QByteArrayList{"S"});
}

// Which received lines are a tracker's: the reply to its position query, and the empty
// line that answers its W or S when it comes next; once another line came first, a
// later empty line (the answer to the operator's own W) is nobody's.
void TestShareQueue::whoseLines()
{
    Fixture f;
    Outcome o;
    f.ask("W010 020", o, QStringLiteral("t1"));
    QTRY_COMPARE(o.calls, 1);
    QCOMPARE(f.queue.ownerOf(u""), QStringLiteral("t1"));
    QCOMPARE(f.queue.ownerOf(u"?>"), QString());
    f.queue.onLinesLogged(QStringLiteral("\n"));
    QCOMPARE(f.queue.ownerOf(u""), QString());

    f.ask("S", o, QStringLiteral("t2"));
    QTRY_COMPARE(o.calls, 2);
    f.queue.onLinesLogged(QStringLiteral("\tAZ:IDLE  Q:-  AZ:180\n"));
    QCOMPARE(f.queue.ownerOf(u""), QString());

    f.ask("C2", o, QStringLiteral("t3"));
    QTRY_COMPARE(f.sent.size(), 3);
    QCOMPARE(f.queue.ownerOf(u"AZ=001EL=002"), QStringLiteral("t3"));
    QCOMPARE(f.queue.ownerOf(u""), QString());
    f.queue.onLinesLogged(QStringLiteral("AZ=001EL=002\n"));
    QCOMPARE(o.calls, 3);
    QCOMPARE(f.queue.ownerOf(u"AZ=001EL=002"), QString());
}

QTEST_GUILESS_MAIN(TestShareQueue)
#include "tst_sharequeue.moc"
