// Reply assembly: which lines a series of reads completes, what waits for more,
// and how each line's bytes look in the log.
#include "lineassembler.h"

#include <QtTest>

using namespace pivotrix;

class TestLineAssembler : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void rendering_data();
    void rendering();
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
    QTest::newRow("CR LF split across reads")
        << L{"x\r", "\ny\r", "\n"} << QStringList{"x", "y"} << QByteArray();
    QTest::newRow("LF ends a line") << L{"a\nb\n"} << QStringList{"a", "b"} << QByteArray();
    QTest::newRow("LF CR is two ends")
        << L{"a\n\rb\r"} << QStringList{"a", "", "b"} << QByteArray();
    QTest::newRow("empty lines kept")
        << L{"\r\n\r\n", "\r"} << QStringList{"", "", ""} << QByteArray();
    QTest::newRow("lone CR") << L{"\r"} << QStringList{""} << QByteArray();
    QTest::newRow("empty read") << L{""} << QStringList{} << QByteArray();
    QTest::newRow("empty read between CR and LF")
        << L{"a\r", "", "\nb\n"} << QStringList{"a", "b"} << QByteArray();
    QTest::newRow("backslash command burst")
        << L{"\\?CV\r\r\n\\!OKCV2023.10.06.2200\r\n"}
        << QStringList{"\\?CV", "", "\\!OKCV2023.10.06.2200"} << QByteArray();
    QTest::newRow("UTF-8 split across reads")
        << L{"Gr\xc3", "\xbc\xc3\x9f\r"} << QStringList{QString::fromUtf8("Gr\xc3\xbc\xc3\x9f")}
        << QByteArray();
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
        log += a.feedForLog(chunk, &n);
        total += n;
    }
    const QString expected = lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
    QCOMPARE(log, expected);
    QCOMPARE(total, lines.size());
    QCOMPARE(a.rxBuffer(), pending);
}

void TestLineAssembler::rendering_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain and tab") << QByteArray("AZ=180\tEL=045") << "AZ=180\tEL=045";
    QTest::newRow("control pictures")
        << QByteArray("\x1b[0m\x07\x7f")
        << QString::fromUtf8("\xe2\x90\x9b[0m\xe2\x90\x87\xe2\x90\xa1");
    QTest::newRow("invalid bytes as hex") << QByteArray("a\xff\xc3(z")
                                          << QString::fromUtf8("a\xe2\x9f\xa8"
                                                               "FF\xe2\x9f\xa9\xe2\x9f\xa8"
                                                               "C3\xe2\x9f\xa9(z");
    QTest::newRow("overlong and surrogate") << QByteArray("\xc0\xaf\xed\xa0\x80")
                                            << QString::fromUtf8("\xe2\x9f\xa8"
                                                                 "C0\xe2\x9f\xa9\xe2\x9f\xa8"
                                                                 "AF\xe2\x9f\xa9"
                                                                 "\xe2\x9f\xa8"
                                                                 "ED\xe2\x9f\xa9\xe2\x9f\xa8"
                                                                 "A0\xe2\x9f\xa9"
                                                                 "\xe2\x9f\xa8"
                                                                 "80\xe2\x9f\xa9");
    QTest::newRow("truncated sequence at end") << QByteArray("x\xe2\x82")
                                               << QString::fromUtf8("x\xe2\x9f\xa8"
                                                                    "E2\xe2\x9f\xa9\xe2\x9f\xa8"
                                                                    "82\xe2\x9f\xa9");
    QTest::newRow("valid non-ASCII") << QByteArray("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x93\xa1")
                                     << QString::fromUtf8("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x93\xa1");
    QTest::newRow("line separators and C1 visible")
        << QByteArray("a\xe2\x80\xa8"
                      "b\xc2\x85")
        << QString::fromUtf8("a\xe2\x9f\xa8U+2028\xe2\x9f\xa9"
                             "b\xe2\x9f\xa8U+0085\xe2\x9f\xa9");
}

void TestLineAssembler::rendering()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(renderLine(bytes), shown);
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
    QCOMPARE(incomplete, int(sent.size() / LineAssembler::MaxLineBytes));
    QCOMPARE(joined + a.rxBuffer(), sent);

    // The line end completes what is left.
    qsizetype n = 0;
    const QString last = a.feedForLog("\r\n", &n);
    QCOMPARE(n, 1);
    QVERIFY(!last.contains(ContinuationMark));
    QVERIFY(a.rxBuffer().isEmpty());

    // A long line inside one read is cut the same way.
    const QString text =
        a.feedForLog(QByteArray(LineAssembler::MaxLineBytes * 2 + 1, 'x') + '\r', &n);
    QCOMPARE(n, 3);
    QCOMPARE(text.count(ContinuationMark), 2);
}

QTEST_GUILESS_MAIN(TestLineAssembler)
#include "tst_lineassembler.moc"
