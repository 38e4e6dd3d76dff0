// The conversation with the controller, without a window: echo and reply order, the
// batches of a flood, the unfinished line at a close; and its record on disk.
#include "link/commandline.h"
#include "link/conversation.h"
#include "link/error.h"
#include "link/linesettings.h"
#include "link/seriallink.h"
#include "link/sessionrecord.h"
#include "link/settingsfile.h"
#include "testsupport.h"
#include "ui/windows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

using namespace pivotrix;
using testsupport::Pty;

namespace {

// What the conversation logs, in order, and how its batches enclose it.
struct Listener
{
    QStringList events; // "lines:<text>", "[" and "]" for a batch
    QString lines;      // every line logged, in order
    explicit Listener(Conversation &c)
    {
        QObject::connect(&c, &Conversation::linesLogged, [this](const QString &l) {
            events << QStringLiteral("lines:") + l;
            lines += l;
        });
        QObject::connect(&c, &Conversation::batchStarted,
                         [this] { events << QStringLiteral("["); });
        QObject::connect(&c, &Conversation::batchFinished,
                         [this] { events << QStringLiteral("]"); });
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A record line: its time, mark, who and text.
const QRegularExpression RecordLine(QStringLiteral(R"(^(\S+) ([<>#*]) \[([^\]]*)\] (.*)$)"));

// The texts of a record's lines sent and received, each ended by '\n', as the log has them.
QByteArray conversationIn(const QByteArray &record)
{
    QByteArray texts;
    for (const QByteArray &line : record.split('\n')) {
        const QRegularExpressionMatch m = RecordLine.match(QString::fromUtf8(line));
        if (m.hasMatch() && (m.captured(2) == u"<" || m.captured(2) == u">"))
            texts += m.captured(4).toUtf8() + '\n';
    }
    return texts;
}

} // namespace

class TestConversation : public QObject
{
    Q_OBJECT

private slots:
    void echoFollowsEarlierReplies();
    void closedPortSendsNothing();
    void floodComesInBatches();
    void unfinishedLineAtClose();
    void recordHoldsEachBatchWhenItEnds();
    void recordSaysWhatHappenedWhen();
    void recordTimesEachLineToTheMillisecond();
    void recordKeepsUnfinishedLineAtClose();
    void recordFailureIsToldOnce();
    void recordOff();
    void recordNames_data();
    void recordNames();
    void pruneOldestFirst();
};

// A reply that came before the click is logged before the command's echo, even when
// the program had no chance to read it yet.
void TestConversation::echoFollowsEarlierReplies()
{
    Pty pty;
    Conversation c;
    Listener heard(c);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    QTRY_VERIFY(heard.events.isEmpty()); // the open settled
    pty.send("AZ=180\r");
    // In the driver, and no event has run since to read it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.send(commandLine(QStringLiteral("C2")));
    QCOMPARE(pty.receive(4), QByteArray("C2\r\n"));
    QCOMPARE(heard.lines, QStringLiteral("AZ=180\nC2\n"));
}

void TestConversation::closedPortSendsNothing()
{
    Conversation c;
    Listener heard(c);
    bool notice = false;
    try {
        c.send(commandLine(QStringLiteral("\\?CV")));
    } catch (const Notice &) {
        notice = true;
    }
    QVERIFY(notice);
    QVERIFY(heard.events.isEmpty());
}

// A flood larger than a batch arrives in several batches, every line once and in order,
// and every line inside one.
void TestConversation::floodComesInBatches()
{
    Pty pty;
    Conversation c;
    Listener heard(c);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    QByteArray sent;
    QString expected;
    for (int i = 0; sent.size() < 3 * SerialLink::ReadChunk; ++i) {
        const QByteArray line = QByteArray("L") + QByteArray::number(i).rightJustified(7, '0') +
                                " AZ=123 EL=045 0123456789abcdef";
        sent += line + "\r\n";
        expected += QString::fromLatin1(line) + u'\n';
    }
    pty.send(sent);
    QTRY_COMPARE_WITH_TIMEOUT(heard.lines.size(), expected.size(), 20000);
    QCOMPARE(heard.lines, expected);
    int depth = 0, batches = 0;
    for (const QString &e : heard.events) {
        if (e == u"[")
            ++depth, ++batches;
        else if (e == u"]")
            --depth;
        else
            QCOMPARE(depth, 1);
        QVERIFY(depth == 0 || depth == 1);
    }
    QVERIFY2(batches >= 3, qPrintable(QString::number(batches)));
}

// Text without its line end is logged as a line of its own when the port closes, and
// the next connection's first reply starts afresh.
void TestConversation::unfinishedLineAtClose()
{
    Pty pty;
    Conversation c;
    Listener heard(c);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    pty.send("AZ=1");
    QTRY_VERIFY(c.link().active() && heard.events.contains(QStringLiteral("]")));
    QCOMPARE(heard.lines, QString());
    c.link().setActive(false);
    QCOMPARE(heard.lines, QStringLiteral("AZ=1\n"));
    c.link().setActive(true);
    pty.send("80\r");
    QTRY_COMPARE(heard.lines, QStringLiteral("AZ=1\n80\n"));
}

// Whenever a batch has been handled, the record on disk holds every line logged so far:
// a kill at any moment after it loses nothing of it.
void TestConversation::recordHoldsEachBatchWhenItEnds()
{
    QTemporaryDir dir;
    Pty pty;
    Conversation c;
    SessionRecord record(RecordOptions{dir.path()});
    listenToConversation(c, record);
    Listener heard(c);
    int checked = 0;
    QString mismatch;
    QObject::connect(&c, &Conversation::batchFinished, [&] {
        if (conversationIn(readAll(record.currentPath())) != heard.lines.toUtf8() &&
            mismatch.isEmpty())
            mismatch = QStringLiteral("after batch %1").arg(checked);
        ++checked;
    });
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    QVERIFY(!record.currentPath().isEmpty());
    c.send(commandLine(QStringLiteral("\\D")));
    QByteArray flood;
    for (int i = 0; flood.size() < 2 * SerialLink::ReadChunk; ++i)
        flood += "\tAZ:IDLE  Q:-  AZ:" + QByteArray::number(i) + "\r\n";
    pty.send(flood);
    QTRY_COMPARE_WITH_TIMEOUT(heard.lines.count(u'\n'), flood.count('\n') + 1, 20000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(checked >= 2);
    const QString path = record.currentPath();
    c.link().setActive(false);
    QVERIFY(record.currentPath().isEmpty());
    QCOMPARE(conversationIn(readAll(path)), heard.lines.toUtf8());
    QVERIFY(conversationIn(readAll(path)).startsWith("\\D\n\tAZ:IDLE  Q:-  AZ:0\n"));
}

// The record starts with what was connected how and when, and every line says when it
// happened, which way it went and whose it is: the opening and closing, what was sent,
// what came back, a note.
void TestConversation::recordSaysWhatHappenedWhen()
{
    QTemporaryDir dir;
    Pty pty;
    Conversation c;
    RecordOptions options{dir.path()};
    options.program = QStringLiteral("Pivotrix, built 2027/01/02 at 08:00:00");
    SessionRecord record(options);
    listenToConversation(c, record);
    Listener heard(c);
    c.link().setDevice(pty.slavePath());
    LineSettings line;
    line.baudRate = 4800;
    c.link().setLineSettings(line);
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    c.link().setActive(true);
    c.send(commandLine(QStringLiteral("\\?CV")));
    pty.send("\\!OKCV2023\rAZ=180\r");
    QTRY_COMPARE(heard.lines, QStringLiteral("\\?CV\n\\!OKCV2023\nAZ=180\n"));
    QVERIFY(record.addNote(QStringLiteral("antenna stuck at 270")));
    const QString path = record.currentPath();
    c.link().setActive(false);
    QVERIFY(!record.addNote(QStringLiteral("port closed: no record")));
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
    const QString port = pty.slavePath();
    const QStringList header{
        QStringLiteral("# %1 session record").arg(QCoreApplication::applicationName()),
        QStringLiteral("# program: Pivotrix, built 2027/01/02 at 08:00:00"),
        QStringLiteral("# port: ") + port,
        QStringLiteral("# line: 4800 bit/s, 8 data bits, parity None, 1 stop bits, flow "
                       "control None")};
    QCOMPARE(lines.mid(0, 4), header);
    QVERIFY(lines.at(4).startsWith(QStringLiteral("# started: ")));
    const QDateTime started = QDateTime::fromString(lines.at(4).mid(11), Qt::ISODateWithMs);
    QVERIFY(started >= before && started <= after);
    QVERIFY(lines.at(5).startsWith(u'#'));

    const QStringList expected{QStringLiteral("* [event] port %1 opened").arg(port),
                               QStringLiteral("> [operator] \\?CV"),
                               QStringLiteral("< [controller] \\!OKCV2023"),
                               QStringLiteral("< [controller] AZ=180"),
                               QStringLiteral("# [operator] antenna stuck at 270"),
                               QStringLiteral("* [event] port %1 closed").arg(port)};
    QCOMPARE(lines.size(), 6 + expected.size());
    QDateTime last = started;
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpressionMatch m = RecordLine.match(lines.at(6 + i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(6 + i)));
        const QDateTime time = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY2(time.timeSpec() == Qt::UTC && time >= last && time <= after,
                 qPrintable(lines.at(6 + i)));
        last = time;
        QCOMPARE(lines.at(6 + i).mid(m.capturedStart(2)), expected.at(i));
    }
}

// Lines received a few at a time over more than a second, as a trickle brings them, each
// batch timed to the millisecond it was written, within and across whole seconds.
void TestConversation::recordTimesEachLineToTheMillisecond()
{
    QTemporaryDir dir;
    SessionRecord record(RecordOptions{dir.path()});
    record.start(QStringLiteral("/dev/ttyUSB0"));
    std::vector<std::pair<QDateTime, QDateTime>> windows;
    QElapsedTimer running;
    running.start();
    for (int i = 0; running.elapsed() < 1300; ++i) {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        record.addReceived(QStringLiteral("AZ=%1\n").arg(i), QString());
        windows.emplace_back(before, QDateTime::currentDateTimeUtc());
        QTest::qWait(7);
    }
    const QStringList lines = QString::fromUtf8(readAll(record.currentPath()))
                                  .split(u'\n', Qt::SkipEmptyParts)
                                  .filter(QStringLiteral(" < [controller] AZ="));
    QCOMPARE(lines.size(), qsizetype(windows.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = RecordLine.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        const QDateTime time = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY2(time.timeSpec() == Qt::UTC && time >= windows[i].first &&
                     time <= windows[i].second,
                 qPrintable(QStringLiteral("%1, written between %2 and %3")
                                .arg(lines.at(i), windows[i].first.toString(Qt::ISODateWithMs),
                                     windows[i].second.toString(Qt::ISODateWithMs))));
        QCOMPARE(lines.at(i).mid(m.capturedStart(2)),
                 QStringLiteral("< [controller] AZ=%1").arg(i));
    }
}

// The line a close ends goes into the record before the record closes.
void TestConversation::recordKeepsUnfinishedLineAtClose()
{
    QTemporaryDir dir;
    Pty pty;
    Conversation c;
    SessionRecord record(RecordOptions{dir.path()});
    listenToConversation(c, record);
    Listener heard(c);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    const QString path = record.currentPath();
    pty.send("AZ=1\rAZ=2");
    QTRY_COMPARE(heard.lines, QStringLiteral("AZ=1\n"));
    c.link().setActive(false);
    QCOMPARE(conversationIn(readAll(path)), QByteArray("AZ=1\nAZ=2\n"));
}

// A record that cannot be written (here a file size limit, which fails writes as a full
// disk does) is reported once; the conversation goes on, every line still logged.
void TestConversation::recordFailureIsToldOnce()
{
    QTemporaryDir dir;
    Pty pty;
    Conversation c;
    SessionRecord record(RecordOptions{dir.path()});
    listenToConversation(c, record);
    Listener heard(c);
    QSignalSpy failures(&record, &SessionRecord::failed);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 1000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    QByteArray flood;
    for (int i = 0; i < 200; ++i)
        flood += "AZ=" + QByteArray::number(i) + "\r\n";
    for (int round = 0; round < 4; ++round) {
        pty.send(flood);
        c.send(commandLine(QStringLiteral("C")));
        QTRY_COMPARE(heard.lines.count(u'\n'), (round + 1) * 201);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(failures.count(), 1);
    QVERIFY(failures.first().first().toString().startsWith(
        QStringLiteral("Unable to write the session record")));
    QVERIFY(c.link().active());
    QVERIFY(record.currentPath().isEmpty());
    QVERIFY(pty.drain().endsWith("C\r\n"));
}

void TestConversation::recordOff()
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("p.cfg"));
    QFile f(settings);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Communication]\r\nPort=COM1\r\n[Record]\r\nEnabled = false\r\n");
    f.close();
    RecordOptions options = recordOptions(settings::load(settings));
    QVERIFY(!options.enabled);
    options.folder = dir.filePath(QStringLiteral("records"));
    Pty pty;
    Conversation c;
    SessionRecord record(options);
    listenToConversation(c, record);
    c.link().setDevice(pty.slavePath());
    c.link().setActive(true);
    c.send(commandLine(QStringLiteral("C")));
    QVERIFY(record.currentPath().isEmpty());
    QVERIFY(!QFileInfo::exists(options.folder));
    QVERIFY(recordOptions(settings::load(dir.filePath(QStringLiteral("none.cfg")))).enabled);
}

void TestConversation::recordNames_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("device") << "/dev/ttyUSB0"
                            << "2026-12-15T20-30-05Z_ttyUSB0.log";
    QTest::newRow("stable name") << "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"
                                 << "2026-12-15T20-30-05Z_usb-FTDI_FT232R_A50285BI-if00-port0.log";
    QTest::newRow("pseudo-terminal") << "/dev/pts/4"
                                     << "2026-12-15T20-30-05Z_pts_4.log";
    QTest::newRow("Windows") << "COM3"
                             << "2026-12-15T20-30-05Z_COM3.log";
    QTest::newRow("odd characters") << "ttyS0 *?:\\<>|"
                                    << "2026-12-15T20-30-05Z_ttyS0________.log";
    QTest::newRow("climbing out") << "../../etc"
                                  << "2026-12-15T20-30-05Z_etc.log";
}

void TestConversation::recordNames()
{
    QFETCH(QString, port);
    QFETCH(QString, name);
    const QDateTime start(QDate(2026, 12, 15), QTime(21, 30, 5), QTimeZone(3600));
    QCOMPARE(recordFileName(start, port), name);
}

// Old records go, oldest first, until the rest fit; files not named as records stay.
void TestConversation::pruneOldestFirst()
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto make = [&](const QString &name, int kilobytes, int daysOld) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kilobytes * 1000, 'x'));
        QVERIFY(f.setFileTime(now.addDays(-daysOld), QFileDevice::FileModificationTime));
    };
    make(QStringLiteral("2026-01-01T00-00-00Z_ttyUSB0.log"), 10, 400); // too old
    make(QStringLiteral("2026-11-01T00-00-00Z_ttyUSB0.log"), 30, 40);  // beyond the size
    make(QStringLiteral("2026-12-01T00-00-00Z_ttyUSB0.log"), 30, 10);
    make(QStringLiteral("2026-12-10T00-00-00Z_ttyACM0.log"), 30, 5);
    make(QStringLiteral("notes.txt"), 500, 900);
    make(QStringLiteral("2025-01-01T00-00-00Z_old.log.bak"), 5, 900);
    QCOMPARE(pruneRecords(dir.path(), 70 * 1000, std::chrono::hours(24 * 90), now), 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("2025-01-01T00-00-00Z_old.log.bak"),
                          QStringLiteral("2026-12-01T00-00-00Z_ttyUSB0.log"),
                          QStringLiteral("2026-12-10T00-00-00Z_ttyACM0.log"),
                          QStringLiteral("notes.txt")}));
}

QTEST_GUILESS_MAIN(TestConversation)
#include "tst_conversation.moc"
