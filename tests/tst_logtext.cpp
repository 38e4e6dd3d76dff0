// How a line's bytes look in the log: text as it is, everything else visible.
#include "link/logtext.h"

#include <QtTest>

using namespace pivotrix;

// Pins down what renderLine makes of raw bytes, one table row for each kind of input. Readable
// text and tabs pass unchanged, control characters become visible symbols, and bytes that are not
// valid UTF-8 appear as hex in angle brackets, so nothing received goes unseen in the log.
class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void rendering_data();
    void rendering();
};

void TestLogText::rendering_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain and tab") << QByteArray("AZ=180\tEL=045") << "AZ=180\tEL=045";
    // ASCII controls map to 0x2400 plus their code, so 0x1B gives U+241B; 0x7F falls outside that
    // sum and gets U+2421.
    QTest::newRow("control pictures")
        << QByteArray("\x1b[0m\x07\x7f")
        << QString::fromUtf8("\xe2\x90\x9b[0m\xe2\x90\x87\xe2\x90\xa1");
    // C3 opens a two-byte sequence, but "(" cannot continue it, so only C3 turns into hex and "("
    // stays text.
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
    // Each byte of the unfinished character gets its own brackets. A long line cut inside a
    // character would look like this, which is why the assembler's pieces must end between
    // characters.
    QTest::newRow("truncated sequence at end") << QByteArray("x\xe2\x82")
                                               << QString::fromUtf8("x\xe2\x9f\xa8"
                                                                    "E2\xe2\x9f\xa9\xe2\x9f\xa8"
                                                                    "82\xe2\x9f\xa9");
    QTest::newRow("valid non-ASCII") << QByteArray("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x93\xa1")
                                     << QString::fromUtf8("\xc2\xb0 \xe2\x82\xac \xf0\x9f\x93\xa1");
    // These are valid UTF-8, so they are shown by code point, not as byte hex.
    QTest::newRow("line separators and C1 visible")
        << QByteArray("a\xe2\x80\xa8"
                      "b\xc2\x85")
        << QString::fromUtf8("a\xe2\x9f\xa8U+2028\xe2\x9f\xa9"
                             "b\xe2\x9f\xa8U+0085\xe2\x9f\xa9");
}

void TestLogText::rendering()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(renderLine(bytes), shown);
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
