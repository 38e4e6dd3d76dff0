// The console's command catalogue and what picking or typing puts into the entry.
#include "ui/catalogue.h"

#include <QtTest>

using namespace pivotrix;

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void extraction_data();
    void extraction();
};

void TestCatalogue::rows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    const QString sp14(14, u' ');
    QTest::newRow("0") << 0 << "Yaesu Commands GS-232";
    QTest::newRow("1") << 1 << "B" + sp14 + "- Report elevation";
    QTest::newRow("12") << 12 << "Wxxx yyy       - Move to azimuth xxxx and elevation yyy";
    QTest::newRow("24") << 24 << "H" + sp14 + "- Help";
    QTest::newRow("25") << 25 << "VESK COMMANDS";
    QTest::newRow("26") << 26 << "\\Ax[xxx][.][xxxx] - manually set azimuth";
    QTest::newRow("28") << 28 << "\\Bx[xxx][.][xxxx] - manually set elevation";
    QTest::newRow("44") << 44 << "\\Oyyyymmddhhmm    - set clock (enter UTC time, not local time)";
    QTest::newRow("51") << 51 << "\\V[-]x[.][x][x][x]- configure clock timezone offset in hours";
    QTest::newRow("87") << 87 << "\\?CV              - query code version";
}

void TestCatalogue::rows()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    const QStringList catalogue = commandCatalogue();
    QCOMPARE(catalogue.size(), 88);
    QCOMPARE(catalogue.at(index), text);
    QCOMPARE(catalogue.at(CatalogueStartRow), QStringLiteral("VESK COMMANDS"));
}

void TestCatalogue::extraction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    const QStringList c = commandCatalogue();
    QTest::newRow("row 0") << c[0] << "YaesuCommandsGS-";
    QTest::newRow("row 1") << c[1] << "B-R";
    QTest::newRow("row 12") << c[12] << "Wxxxyyy-M";
    QTest::newRow("row 25") << c[25] << "VESKCOMMANDS";
    QTest::newRow("row 51") << c[51] << "\\V[-]x[.][x][x][x]";
    QTest::newRow("row 87") << c[87] << "\\?CV";
    QTest::newRow("typed, short") << " m 1 8 0"
                                  << "m180";
    QTest::newRow("typed, cut at 18") << "\\S0123456789abcdefXYZ"
                                      << "\\S0123456789abcdef";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCatalogue::extraction()
{
    QFETCH(QString, text);
    QFETCH(QString, command);
    QCOMPARE(extractCommand(text), command);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
