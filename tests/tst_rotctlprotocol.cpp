// The rotator daemon's protocol: requests read, controller commands made, replies
// written. The first table is a transcript of hamlib's rotctld 4.5 (with its dummy
// rotator, rotctld -m 1, the position first set to 10 20, and with the GS-232B one,
// rotctld -m 603, for the lines of several commands): the same request must give the
// same bytes. The second holds where this server answers otherwise on purpose.
#include "share/rotctlprotocol.h"

#include <QtTest>

using namespace pivotrix;
using namespace pivotrix::rotctl;

namespace {

// What the server would send back for the requests of the line, one after another:
// its own answers, or the ones after the controller finished with the given code (and,
// for a position query, the reply AZ=010EL=020).
QByteArray answer(const QByteArray &line, int code, const Range &range = {})
{
    QByteArray out;
    for (const Request &request : parseLine(line, range)) {
        if (const std::optional<QByteArray> local = localReply(request))
            out += *local;
        else
            out += formatReply(request, code,
                               code == Ok ? std::optional(PositionReply{10, 20}) : std::nullopt);
    }
    return out;
}

// The controller commands the line's requests make, in order.
QByteArray commands(const QByteArray &line, const Range &range = {})
{
    QByteArrayList out;
    for (const Request &request : parseLine(line, range)) {
        const QByteArray command = controllerCommand(request);
        if (!command.isEmpty())
            out.append(command);
    }
    return out.join(", ");
}

// Both tables share these columns. The names must match the QFETCH calls in check(), and each row
// must give its values in this order and of exactly these types, which is why rows with an enum
// value write int(Timeout).
void addColumns()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
}

} // namespace

class TestRotctlProtocol : public QObject
{
    Q_OBJECT

private slots:
    void asRotctld_data();
    void asRotctld() { check(); }
    void ownAnswers_data();
    void ownAnswers() { check(); }
    void dumpState();
    void azimuths_data();
    void azimuths();

private:
    // Kept out of the slots so that Qt Test does not run it by itself, where it would have no
    // table to fetch from.
    void check();
};

void TestRotctlProtocol::check()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QCOMPARE(commands(line), command);
    QCOMPARE(answer(line, code), reply);
}

void TestRotctlProtocol::asRotctld_data()
{
    addColumns();
    const QByteArray pos = "10.00\n20.00\n";
    QTest::newRow("p") << QByteArray("p") << 0 << QByteArray("C2") << pos;
    QTest::newRow("get_pos") << QByteArray("\\get_pos") << 0 << QByteArray("C2") << pos;
    QTest::newRow("p, blank first") << QByteArray(" p") << 0 << QByteArray("C2") << pos;
    QTest::newRow("P") << QByteArray("P 10 20") << 0 << QByteArray("W010 020")
                       << QByteArray("RPRT 0\n");
    QTest::newRow("set_pos") << QByteArray("\\set_pos 30 40") << 0 << QByteArray("W030 040")
                             << QByteArray("RPRT 0\n");
    QTest::newRow("set_pos, tab") << QByteArray("\\set_pos\t11 21") << 0 << QByteArray("W011 021")
                                  << QByteArray("RPRT 0\n");
    QTest::newRow("P, many blanks")
        << QByteArray("P  10   20") << 0 << QByteArray("W010 020") << QByteArray("RPRT 0\n");
    QTest::newRow("P, tabs") << QByteArray("P\t10\t20") << 0 << QByteArray("W010 020")
                             << QByteArray("RPRT 0\n");
    QTest::newRow("P, fractions") << QByteArray("P 10.5 20.5") << 0 << QByteArray("W011 021")
                                  << QByteArray("RPRT 0\n");
    QTest::newRow("P, exponents") << QByteArray("P 1e1 2e1") << 0 << QByteArray("W010 020")
                                  << QByteArray("RPRT 0\n");
    QTest::newRow("S") << QByteArray("S") << 0 << QByteArray("S") << QByteArray("RPRT 0\n");
    QTest::newRow("stop") << QByteArray("\\stop") << 0 << QByteArray("S") << QByteArray("RPRT 0\n");
    QTest::newRow("azimuth too high")
        << QByteArray("P 500 20") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("azimuth too low")
        << QByteArray("P -200 20") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    // Several commands on a line run in order (rotctld -m 603).
    QTest::newRow("pp") << QByteArray("pp") << 0 << QByteArray("C2, C2") << pos + pos;
    QTest::newRow("p p") << QByteArray("p  p") << 0 << QByteArray("C2, C2") << pos + pos;
    QTest::newRow("p P") << QByteArray("p P 10 10") << 0 << QByteArray("C2, W010 010")
                         << pos + "RPRT 0\n";
    QTest::newRow("P p") << QByteArray("P 10 20 p") << 0 << QByteArray("W010 020, C2")
                         << "RPRT 0\n" + pos;
    QTest::newRow("get_pos p") << QByteArray("\\get_pos p") << 0 << QByteArray("C2, C2")
                               << pos + pos;
    QTest::newRow("+p p") << QByteArray("+p p") << 0 << QByteArray("C2, C2")
                          << "get_pos:\nAzimuth: 10.00\nElevation: 20.00\nRPRT 0\n" + pos;
    QTest::newRow("K p") << QByteArray("K p") << 0 << QByteArray("C2") << "RPRT -11\n" + pos;
    QTest::newRow("q p") << QByteArray("q p") << 0 << QByteArray() << QByteArray();
    // M: hamlib's directions become the controller's L, R, U, D; the extended reply
    // repeats the arguments.
    QTest::newRow("M left") << QByteArray("M 8 100") << 0 << QByteArray("L")
                            << QByteArray("RPRT 0\n");
    QTest::newRow("M right") << QByteArray("\\move 16 50") << 0 << QByteArray("R")
                             << QByteArray("RPRT 0\n");
    QTest::newRow("M up") << QByteArray("M 2 5") << 0 << QByteArray("U") << QByteArray("RPRT 0\n");
    QTest::newRow("M down") << QByteArray("M 4 5") << 0 << QByteArray("D")
                            << QByteArray("RPRT 0\n");
    QTest::newRow("+M") << QByteArray("+M 8 5") << 0 << QByteArray("L")
                        << QByteArray("move: 8 5\nRPRT 0\n");
    QTest::newRow(";M") << QByteArray(";M 2 5") << 0 << QByteArray("U")
                        << QByteArray("move: 2 5;RPRT 0\n");
    QTest::newRow("M, no direction")
        << QByteArray("M x 5") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("M, no such direction")
        << QByteArray("M 32 5") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("elevation below 0")
        << QByteArray("P 10 -5") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("not numbers") << QByteArray("P abc def") << 0 << QByteArray()
                                 << QByteArray("RPRT -1\n");
    QTest::newRow("infinity") << QByteArray("P inf 10") << 0 << QByteArray()
                              << QByteArray("RPRT -1\n");
    QTest::newRow("blank line") << QByteArray("") << 0 << QByteArray() << QByteArray();
    QTest::newRow("q") << QByteArray("q") << 0 << QByteArray() << QByteArray();
    QTest::newRow("quit") << QByteArray("\\quit") << 0 << QByteArray() << QByteArray();
    QTest::newRow("+q") << QByteArray("+q") << 0 << QByteArray() << QByteArray();
    QTest::newRow("+ alone") << QByteArray("+") << 0 << QByteArray() << QByteArray();

    // Extended replies: the command's long name, the values labelled, the code last,
    // separated by a line end (+) or by the character given.
    QTest::newRow("+p") << QByteArray("+p") << 0 << QByteArray("C2")
                        << QByteArray("get_pos:\nAzimuth: 10.00\nElevation: 20.00\nRPRT 0\n");
    QTest::newRow(";p") << QByteArray(";p") << 0 << QByteArray("C2")
                        << QByteArray("get_pos:;Azimuth: 10.00;Elevation: 20.00;RPRT 0\n");
    QTest::newRow("|p") << QByteArray("|p") << 0 << QByteArray("C2")
                        << QByteArray("get_pos:|Azimuth: 10.00|Elevation: 20.00|RPRT 0\n");
    QTest::newRow("+get_pos") << QByteArray("+\\get_pos") << 0 << QByteArray("C2")
                              << QByteArray("get_pos:\nAzimuth: 10.00\nElevation: 20.00\nRPRT 0\n");
    QTest::newRow("+P") << QByteArray("+P 10 20") << 0 << QByteArray("W010 020")
                        << QByteArray("set_pos: 10 20\nRPRT 0\n");
    QTest::newRow("+set_pos") << QByteArray("+\\set_pos 10 20") << 0 << QByteArray("W010 020")
                              << QByteArray("set_pos: 10 20\nRPRT 0\n");
    QTest::newRow(";P") << QByteArray(";P 10 20") << 0 << QByteArray("W010 020")
                        << QByteArray("set_pos: 10 20;RPRT 0\n");
    QTest::newRow("|P") << QByteArray("|P 10 20") << 0 << QByteArray("W010 020")
                        << QByteArray("set_pos: 10 20|RPRT 0\n");
    QTest::newRow("+P, arguments as sent")
        << QByteArray("+P 10.004 20.006") << 0 << QByteArray("W010 020")
        << QByteArray("set_pos: 10.004 20.006\nRPRT 0\n");
    QTest::newRow("+P out of range")
        << QByteArray("+P 500 20") << 0 << QByteArray() << QByteArray("set_pos: 500 20\nRPRT -1\n");
    QTest::newRow(";P out of range")
        << QByteArray(";P 500 20") << 0 << QByteArray() << QByteArray("set_pos: 500 20;RPRT -1\n");
    QTest::newRow("+P not a number")
        << QByteArray("+P abc 20") << 0 << QByteArray() << QByteArray("set_pos: abc 20\nRPRT -1\n");
    QTest::newRow("+S") << QByteArray("+S") << 0 << QByteArray("S")
                        << QByteArray("stop:\nRPRT 0\n");
    QTest::newRow("+stop") << QByteArray("+\\stop") << 0 << QByteArray("S")
                           << QByteArray("stop:\nRPRT 0\n");
    QTest::newRow(";S") << QByteArray(";S") << 0 << QByteArray("S") << QByteArray("stop:;RPRT 0\n");
    QTest::newRow("|S") << QByteArray("|S") << 0 << QByteArray("S") << QByteArray("stop:|RPRT 0\n");
}

void TestRotctlProtocol::ownAnswers_data()
{
    addColumns();
    // The controller has no park position: hamlib's "not available".
    QTest::newRow("K") << QByteArray("K") << 0 << QByteArray() << QByteArray("RPRT -11\n");
    QTest::newRow("park") << QByteArray("\\park") << 0 << QByteArray() << QByteArray("RPRT -11\n");
    QTest::newRow("+park") << QByteArray("+\\park") << 0 << QByteArray()
                           << QByteArray("park:\nRPRT -11\n");
    QTest::newRow("_") << QByteArray("_") << 0 << QByteArray()
                       << QByteArray("Pivotrix GS-232 controller\n");
    QTest::newRow("+get_info") << QByteArray("+\\get_info") << 0 << QByteArray()
                               << QByteArray(
                                      "get_info:\nInfo: Pivotrix GS-232 controller\nRPRT 0\n");
    QTest::newRow(";_") << QByteArray(";_") << 0 << QByteArray()
                        << QByteArray("get_info:;Info: Pivotrix GS-232 controller;RPRT 0\n");

    // rotctld says nothing to a command it lacks, or waits on the next line for a
    // missing argument, and the client hangs: here each gets its code at once.
    QTest::newRow("unknown command")
        << QByteArray("x") << 0 << QByteArray() << QByteArray("RPRT -4\n");
    QTest::newRow("unknown long name")
        << QByteArray("\\foo") << 0 << QByteArray() << QByteArray("RPRT -4\n");
    QTest::newRow("names are case-sensitive")
        << QByteArray("\\GET_POS") << 0 << QByteArray() << QByteArray("RPRT -4\n");
    // rotctld ends the line at a command it does not know; so does this server.
    QTest::newRow("unknown ends the line")
        << QByteArray("x p") << 0 << QByteArray() << QByteArray("RPRT -4\n");
    QTest::newRow("M without speed")
        << QByteArray("M 8") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("+unknown") << QByteArray("+\\foo") << 0 << QByteArray()
                              << QByteArray("RPRT -4\n");
    QTest::newRow("binary garbage")
        << QByteArray("\x01\xff\x7f", 3) << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("backslash alone")
        << QByteArray("\\") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("P without elevation")
        << QByteArray("P 10") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("P alone") << QByteArray("P") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("+P without elevation")
        << QByteArray("+P 10") << 0 << QByteArray() << QByteArray("set_pos: 10\nRPRT -1\n");
    // What follows reads as further commands, as in rotctld, with this server's code
    // for one it lacks.
    QTest::newRow("p extra") << QByteArray("p extra") << 0 << QByteArray("C2")
                             << QByteArray("10.00\n20.00\nRPRT -4\n");
    QTest::newRow("P, third number") << QByteArray("P 10 20 30") << 0 << QByteArray("W010 020")
                                     << QByteArray("RPRT 0\nRPRT -4\n");
    // rotctld reads C's %f: NaN, hex and a number's prefix pass; here they do not.
    QTest::newRow("NaN") << QByteArray("P nan 10") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("hex") << QByteArray("P 0x10 10") << 0 << QByteArray() << QByteArray("RPRT -1\n");
    QTest::newRow("decimal comma")
        << QByteArray("P 10,5 20") << 0 << QByteArray() << QByteArray("RPRT -1\n");

    // The controller's range and digits: headings 0 to 360 (360 is north, sent as 000),
    // elevations 0 to 180, rounded to whole degrees, three digits each.
    QTest::newRow("rounds up to north")
        << QByteArray("P 359.5 0") << 0 << QByteArray("W000 000") << QByteArray("RPRT 0\n");
    QTest::newRow("rounds down") << QByteArray("P 359.49 0.5") << 0 << QByteArray("W359 001")
                                 << QByteArray("RPRT 0\n");
    QTest::newRow("the far ends") << QByteArray("P 360 180") << 0 << QByteArray("W000 180")
                                  << QByteArray("RPRT 0\n");
    QTest::newRow("zero") << QByteArray("P 0 0") << 0 << QByteArray("W000 000")
                          << QByteArray("RPRT 0\n");
    QTest::newRow("elevation past 90")
        << QByteArray("P 10 100") << 0 << QByteArray("W010 100") << QByteArray("RPRT 0\n");
    QTest::newRow("half rounds away")
        << QByteArray("P 123.5 44.5") << 0 << QByteArray("W124 045") << QByteArray("RPRT 0\n");
    QTest::newRow("past 360") << QByteArray("P 360.01 0") << 0 << QByteArray()
                              << QByteArray("RPRT -1\n");
    QTest::newRow("past 180") << QByteArray("P 0 180.01") << 0 << QByteArray()
                              << QByteArray("RPRT -1\n");

    // What the controller did not do: the code, and for an extended reply the header.
    QTest::newRow("p, no answer") << QByteArray("p") << int(Timeout) << QByteArray("C2")
                                  << QByteArray("RPRT -5\n");
    QTest::newRow("+p, no answer") << QByteArray("+p") << int(Timeout) << QByteArray("C2")
                                   << QByteArray("get_pos:\nRPRT -5\n");
    QTest::newRow("P, port closed") << QByteArray("P 10 20") << int(IoError)
                                    << QByteArray("W010 020") << QByteArray("RPRT -6\n");
    QTest::newRow("|S, port closed")
        << QByteArray("|S") << int(IoError) << QByteArray("S") << QByteArray("stop:|RPRT -6\n");
}

// hamlib's own client reads this first, line by line, to learn the range; the layout is
// rotctld's, the values this controller's: rotctld -m 603 announces -180 to 450 for it.
void TestRotctlProtocol::dumpState()
{
    const Range overlap = Range::forCapability(450);
    QCOMPARE(answer("\\dump_state", Ok, overlap),
             QByteArray("1\n603\nmin_az=-180.000000\nmax_az=450.000000\n"
                        "min_el=0.000000\nmax_el=180.000000\n"
                        "south_zero=0\nrot_type=AzEl\ndone\n"));
    QCOMPARE(answer("+\\dump_state", Ok, overlap),
             QByteArray("dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 603\n"
                        "Minimum Azimuth: -180.000000\nMaximum Azimuth: 450.000000\n"
                        "Minimum Elevation: 0.000000\nMaximum Elevation: 180.000000\n"
                        "South Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n"));
    QCOMPARE(answer("|\\dump_state", Ok, overlap),
             QByteArray("dump_state:|rotctld Protocol Ver: 1|Rotor Model: 603|"
                        "Minimum Azimuth: -180.000000|Maximum Azimuth: 450.000000|"
                        "Minimum Elevation: 0.000000|Maximum Elevation: 180.000000|"
                        "South Zero: 0|rot_type=AzEl|done|RPRT 0\n"));
    // A controller that has not told a capability past 360 is taken to stop at 360.
    QVERIFY(answer("\\dump_state", Ok).contains("\nmin_az=-180.000000\nmax_az=360.000000\n"));
    QCOMPARE(commands("\\dump_state"), QByteArray());
}

// The headings trackers send: west of north (gpredict's -180 to 180 mode) is the same
// compass direction; past 360 is the overlap of a rotator that turns that far, and
// refused by one that does not.
void TestRotctlProtocol::azimuths_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("capability");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray ok = "RPRT 0\n";
    const QByteArray refused = "RPRT -1\n";
    QTest::newRow("-10") << QByteArray("P -10 0") << 0 << QByteArray("W350 000") << ok;
    QTest::newRow("-180") << QByteArray("P -180 5") << 0 << QByteArray("W180 005") << ok;
    QTest::newRow("-0.4 rounds to north")
        << QByteArray("P -0.4 0") << 0 << QByteArray("W000 000") << ok;
    QTest::newRow("-10 on a 450") << QByteArray("P -10 0") << 450 << QByteArray("W350 000") << ok;
    QTest::newRow("below -180") << QByteArray("P -180.5 0") << 450 << QByteArray() << refused;
    QTest::newRow("400 on a 450") << QByteArray("P 400 0") << 450 << QByteArray("W400 000") << ok;
    QTest::newRow("450 on a 450") << QByteArray("P 450 10") << 450 << QByteArray("W450 010") << ok;
    QTest::newRow("360 on a 450 stays 360")
        << QByteArray("P 360 0") << 450 << QByteArray("W360 000") << ok;
    QTest::newRow("past 450") << QByteArray("P 450.5 0") << 450 << QByteArray() << refused;
    QTest::newRow("400, capability not told")
        << QByteArray("P 400 0") << 0 << QByteArray() << refused;
    QTest::newRow("400 on a 360") << QByteArray("P 400 0") << 360 << QByteArray() << refused;
}

void TestRotctlProtocol::azimuths()
{
    QFETCH(QByteArray, line);
    QFETCH(int, capability);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    const Range range = Range::forCapability(capability);
    QCOMPARE(commands(line, range), command);
    QCOMPARE(answer(line, Ok, range), reply);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRotctlProtocol)
#include "tst_rotctlprotocol.moc"
