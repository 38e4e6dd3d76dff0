// Reply assembly: which lines a series of reads completes and what waits for more.
#include "link/lineassembler.h"
#include "link/logtext.h"

#include <QtTest>

using namespace pivotrix;

// Checks how bytes that arrive in arbitrary pieces become log lines. For each table row, lines()
// passes the reads in order to one LineAssembler through feedForLog, then compares the log text,
// the line count and the bytes still waiting in rxBuffer(). The assembler keeps state between
// reads, so a row's chunks and their order matter. overlongLineComesInPieces() covers input that
// passes MaxLineBytes before a line end comes.
class TestLineAssembler : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void overlongLineComesInPieces();
};

void TestLineAssembler::lines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("pending");

    using L = QList<QByteArray>;
    QTest::newRow("x CR") << L{"x\r"} << QStringList{"x"} << QByteArray();
    QTest::newRow("x CR LF, y CR") << L{"x\r\n", "y\r"} << QStringList{"x", "y"} << QByteArray();
    QTest::newRow("x, y CR") << L{"x", "y\r"} << QStringList{"xy"} << QByteArray();
    QTest::newRow("several lines in one read")
        << L{"x\ry\rz"} << QStringList{"x", "y"} << QByteArray("z");
    // The CR completes "x" at once, without waiting for a possible LF. An LF that opens the next
    // read belongs to that CR and adds no empty line.
    QTest::newRow("CR LF split across reads")
        << L{"x\r", "\ny\r", "\n"} << QStringList{"x", "y"} << QByteArray();
    QTest::newRow("LF ends a line") << L{"a\nb\n"} << QStringList{"a", "b"} << QByteArray();
    QTest::newRow("LF CR is two ends")
        << L{"a\n\rb\r"} << QStringList{"a", "", "b"} << QByteArray();
    QTest::newRow("empty lines kept")
        << L{"\r\n\r\n", "\r"} << QStringList{"", "", ""} << QByteArray();
    QTest::newRow("lone CR") << L{"\r"} << QStringList{""} << QByteArray();
    QTest::newRow("empty read") << L{""} << QStringList{} << QByteArray();
    // An empty read must not make the assembler forget the CR, or the LF after it would log an
    // extra empty line.
    QTest::newRow("empty read between CR and LF")
        << L{"a\r", "", "\nb\n"} << QStringList{"a", "b"} << QByteArray();
    QTest::newRow("backslash command burst")
        << L{"\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n"}
        << QStringList{"\\?CV", "", "\\!OKCV2023.10.06.2200"} << QByteArray();
    QTest::newRow("UTF-8 split across reads")
        << L{"Gr\xc3", "\xbc\xc3\x9f\r"} << QStringList{QString::fromUtf8("Gr\xc3\xbc\xc3\x9f")}
        << QByteArray();
    // The length is explicit because a plain literal would end at the NUL. The expected text is
    // split before "b", which would otherwise be read as part of the hex escape.
    QTest::newRow("NUL inside") << L{QByteArray("a\0b\r", 4)}
                                << QStringList{QString::fromUtf8("a\xe2\x90\x80"
                                                                 "b")}
                                << QByteArray();
}

void TestLineAssembler::lines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, pending);
    LineAssembler a;
    QString log;
    qsizetype total = 0;
    for (const QByteArray &chunk : chunks) {
        qsizetype n = 0;
        log += feedForLog(a, chunk, &n);
        total += n;
    }
    // No line and one empty line must differ: {} expects "", while {""} expects a single newline.
    const QString expected = lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
    QCOMPARE(log, expected);
    QCOMPARE(total, lines.size());
    QCOMPARE(a.rxBuffer(), pending);
}

// A flood without line ends is shown in pieces as it comes, never held back whole,
// and a piece never ends inside a UTF-8 sequence.
void TestLineAssembler::overlongLineComesInPieces()
{
    LineAssembler a;
    QByteArray sent;
    QByteArray joined;
    int incomplete = 0;
    const QByteArray unit = QByteArray("\xe2\x82\xac") + "ab"; // 5 bytes: cuts fall inside
    for (int i = 0; i < 3000; ++i) {
        sent += unit;
        a.feed(unit, [&](QByteArrayView piece, bool complete) {
            QVERIFY(piece.size() <= LineAssembler::MaxLineBytes);
            QVERIFY(!complete);
            QVERIFY(!renderLine(piece).contains(QChar(0x27E8))); // nothing shown as invalid
            joined += piece;
            ++incomplete;
        });
    }
    QVERIFY(a.rxBuffer().size() <= LineAssembler::MaxLineBytes);
    // A piece may stop up to two bytes short of the limit to keep the three-byte character whole.
    // The rounded-down quotient holds as long as these shortfalls do not add up to one more piece.
    QCOMPARE(incomplete, int(sent.size() / LineAssembler::MaxLineBytes));
    QCOMPARE(joined + a.rxBuffer(), sent);

    // The line end completes what is left.
    qsizetype n = 0;
    const QString last = feedForLog(a, "\r\n", &n);
    QCOMPARE(n, 1);
    QVERIFY(!last.contains(ContinuationMark));
    QVERIFY(a.rxBuffer().isEmpty());

    // A long line inside one read is cut the same way.
    const QString text =
        feedForLog(a, QByteArray(LineAssembler::MaxLineBytes * 2 + 1, 'x') + '\r', &n);
    // Two full pieces and the one "x" left over, which the CR completes, make 3; only the two
    // unfinished pieces carry the mark.
    QCOMPARE(n, 3);
    QCOMPARE(text.count(ContinuationMark), 2);
}

QTEST_GUILESS_MAIN(TestLineAssembler)
#include "tst_lineassembler.moc"
