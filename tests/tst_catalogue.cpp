// The console's command catalogue and what picking or typing puts into the entry.
#include "ui/catalogue.h"

#include <QtTest>

using namespace pivotrix;

// Checks the texts of the command catalogue and the command that extractCommand() takes out of a
// catalogue row or a typed text. Qt Test runs rowsAndCommands() once for each row that
// rowsAndCommands_data() adds, so a new case needs a table row and no new code.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndCommands_data();
    void rowsAndCommands();
};

// Each row's text, and the command that picking it (or typing the text) puts into
// the entry: a GS-232 row's command alone, as the row shows it; otherwise at most 18
// characters, without blanks.
void TestCatalogue::rowsAndCommands_data()
{
    QTest::addColumn<int>("index"); // -1: typed, in no row
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    const QString sp14(14, u' ');
    // The cut to 18 characters comes before the blanks go: "Yaesu Commands GS-" is 18 long and
    // then loses two blanks, which leaves 16.
    QTest::newRow("0") << 0 << "Yaesu Commands GS-232"
                       << "YaesuCommandsGS-";
    QTest::newRow("1") << 1 << "B" + sp14 + "- Report elevation"
                       << "B";
    QTest::newRow("3") << 3 << "C2             - Report azimuth and elevation"
                       << "C2";
    QTest::newRow("11") << 11 << "Mxxx           - Move to azimuth"
                        << "Mxxx";
    // The blank inside stays because this is a GS-232 row; the typed "m 9" below loses its own.
    QTest::newRow("12") << 12 << "Wxxx yyy       - Move to azimuth xxxx and elevation yyy"
                        << "Wxxx yyy";
    QTest::newRow("24") << 24 << "H" + sp14 + "- Help"
                        << "H";
    QTest::newRow("25") << 25 << "VESK COMMANDS"
                        << "VESKCOMMANDS";
    QTest::newRow("26") << 26 << "\\Ax[xxx][.][xxxx] - manually set azimuth"
                        << "\\Ax[xxx][.][xxxx]";
    QTest::newRow("28") << 28 << "\\Bx[xxx][.][xxxx] - manually set elevation"
                        << "\\Bx[xxx][.][xxxx]";
    QTest::newRow("44") << 44 << "\\Oyyyymmddhhmm    - set clock (enter UTC time, not local time)"
                        << "\\Oyyyymmddhhmm";
    // The command fills all 18 characters with no blank before the "-", so the cut alone keeps the
    // dash out.
    QTest::newRow("51") << 51 << "\\V[-]x[.][x][x][x]- configure clock timezone offset in hours"
                        << "\\V[-]x[.][x][x][x]";
    QTest::newRow("87") << 87 << "\\?CV              - query code version"
                        << "\\?CV";
    QTest::newRow("typed, short") << -1 << " m 1 8 0"
                                  << "m180";
    QTest::newRow("typed, blank inside") << -1 << "m 9"
                                         << "m9";
    // "\S" and the 16 characters after it make 18, so "XYZ" is dropped.
    QTest::newRow("typed, cut at 18") << -1 << "\\S0123456789abcdefXYZ"
                                      << "\\S0123456789abcdef";
    QTest::newRow("empty") << -1 << ""
                           << "";
}

void TestCatalogue::rowsAndCommands()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, command);
    const QStringList catalogue = commandCatalogue();
    QCOMPARE(catalogue.at(CatalogueStartRow), QStringLiteral("VESK COMMANDS"));
    QCOMPARE(catalogue.constLast(), QStringLiteral("\\?CV              - query code version"));
    // Typed texts carry -1 and skip this lookup, where that index would be out of range.
    if (index >= 0)
        QCOMPARE(catalogue.at(index), text);
    QCOMPARE(extractCommand(text), command);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
