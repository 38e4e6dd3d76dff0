// The explanation below "Could not open device <path>": one paragraph per cause of a
// failed open, built from the facts the system gave; and the lock files an open
// honours.
#include "link/lockfile.h"
#include "link/openfailure.h"
#include "link/portname.h"
#include "ui/errorguard.h"

#include <QtTest>

using namespace pivotrix;

// Feeds tables of input to text and name helpers and compares their results, so no port is opened
// and no device is needed. Qt Test calls a slot's _data function first, then runs the slot once
// per row, and QFETCH takes the row's values by column name and type. An OpenFacts value travels
// from its table to its slot inside a QVariant, which is why it is declared as a metatype. Rows
// share no state, so their order does not matter.
Q_DECLARE_METATYPE(pivotrix::OpenFacts)

namespace {

// Builds one row's input: cause and path first, then the optional callback adds the facts that row
// is about. Fields left alone keep the defaults of OpenFacts, so the expected texts depend on
// those defaults too.
OpenFacts facts(OpenCause cause, const QString &path,
                const std::function<void(OpenFacts &)> &more = {})
{
    OpenFacts f;
    f.cause = cause;
    f.path = path;
    // Calling an empty std::function throws std::bad_function_call, so rows without extra facts
    // skip the call.
    if (more)
        more(f);
    return f;
}

} // namespace

class TestOpenFailure : public QObject
{
    Q_OBJECT

private slots:
    void explanation_data();
    void explanation();
    void lockPid_data();
    void lockPid();
    void namesOfOneDevice_data();
    void namesOfOneDevice();
};

void TestOpenFailure::explanation_data()
{
    QTest::addColumn<OpenFacts>("facts");
    QTest::addColumn<QString>("text");

    const QString usb = QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("no name") << facts(OpenCause::NoName, QString())
                             << "No port is chosen: pick the controller's port in \"Setup COM\", "
                                "then press \"Open COM\".";
    QTest::newRow("gone, others present")
        << facts(OpenCause::NotPresent, usb,
                 [](OpenFacts &f) {
                     f.presentPorts = {QStringLiteral("ttyUSB1 (FT232R USB UART)"),
                                       QStringLiteral("ttyS0")};
                 })
        << "The device is not there: it is unplugged, or it came back under another number. "
           "Present now: ttyUSB1 (FT232R USB UART), ttyS0. Pick the controller in \"Setup COM\", "
           "by its stable name where it has one: that name survives plugging in again.";
    const QString stable = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    QTest::newRow("stable name, adapter out, others present")
        << facts(OpenCause::NotPresent, stable,
                 [](OpenFacts &f) {
                     // With this flag the advice changes from picking another port to plugging the
                     // adapter in again, since the link follows it to a new number. The ports
                     // present move to the end of the paragraph.
                     f.stableName = true;
                     f.presentPorts = {QStringLiteral("ttyS0")};
                 })
        << "The device is not there: the adapter behind this stable name is unplugged. Plug it "
           "in again (the stable name finds it under whatever number it gets), then press "
           "\"Open COM\". Present now: ttyS0.";
    QTest::newRow("stable name, adapter out, nothing present")
        << facts(OpenCause::NotPresent, stable, [](OpenFacts &f) { f.stableName = true; })
        << "The device is not there: the adapter behind this stable name is unplugged. Plug it "
           "in again (the stable name finds it under whatever number it gets), then press "
           "\"Open COM\". No serial port is present now.";
    // The count covers the whole path: 5 characters of "/dev/" plus 5000 of "x" make 5005. The
    // paragraph gives only the number, while the first line of the full message still repeats the
    // path whole.
    QTest::newRow("name too long")
        << facts(OpenCause::NameTooLong, QStringLiteral("/dev/") + QString(5000, u'x'))
        << "The port name is too long: 5005 characters, more than any device name can have. "
           "Pick the controller's port in \"Setup COM\", then press \"Open COM\".";
    QTest::newRow("gone, nothing present")
        << facts(OpenCause::NotPresent, usb)
        << "The device is not there, and no serial port is present now: plug the controller "
           "in, check its cable, then press \"Open COM\" again.";
    QTest::newRow("not a serial port")
        << facts(OpenCause::NotSerial, QStringLiteral("/dev/null"))
        << "/dev/null is not a serial port: pick the controller's port in \"Setup COM\".";
    QTest::newRow("not in dialout")
        << facts(OpenCause::PermissionDenied, usb,
                 [](OpenFacts &f) {
                     f.user = QStringLiteral("jo");
                     f.group = QStringLiteral("dialout");
                 })
        << "Permission denied: /dev/ttyUSB0 belongs to group \"dialout\", and user \"jo\" is not "
           "in it. Add the user with \"sudo usermod -aG dialout jo\", then log out and in again.";
    // The group in the command comes from the facts: a fixed "dialout" would pass the row before
    // and fail here.
    QTest::newRow("uucp elsewhere")
        << facts(OpenCause::PermissionDenied, QStringLiteral("/dev/ttyACM0"),
                 [](OpenFacts &f) {
                     f.user = QStringLiteral("jo");
                     f.group = QStringLiteral("uucp");
                 })
        << "Permission denied: /dev/ttyACM0 belongs to group \"uucp\", and user \"jo\" is not in "
           "it. Add the user with \"sudo usermod -aG uucp jo\", then log out and in again.";
    QTest::newRow("added but not logged in again")
        << facts(OpenCause::PermissionDenied, usb,
                 [](OpenFacts &f) {
                     f.user = QStringLiteral("jo");
                     f.group = QStringLiteral("dialout");
                     // A process gets its groups at login, so the usermod command would change
                     // nothing for this user. The text leaves it out and asks for a new login.
                     f.inGroupNotYet = true;
                 })
        << "Permission denied: /dev/ttyUSB0 belongs to group \"dialout\", and user \"jo\" was "
           "added to it after this login began. Log out and in again (or restart the computer), "
           "then press \"Open COM\".";
    QTest::newRow("group has no access")
        << facts(OpenCause::PermissionDenied, usb,
                 [](OpenFacts &f) {
                     f.user = QStringLiteral("jo");
                     f.group = QStringLiteral("root");
                     // Joining "root" would not help when the group has no access. The text names
                     // "root" only as the present group, and both the udev rule and the usermod
                     // command use "dialout".
                     f.groupMayOpen = false;
                 })
        << "Permission denied: only the owner of /dev/ttyUSB0 may open it, not its group "
           "\"root\". A udev rule that sets GROUP=\"dialout\", MODE=\"0660\" for the device opens "
           "it to that group; then add the user with \"sudo usermod -aG dialout jo\" and log out "
           "and in again.";
    // An empty group leaves nothing to join, so no command is offered.
    QTest::newRow("group unknown")
        << facts(OpenCause::PermissionDenied, usb,
                 [](OpenFacts &f) { f.user = QStringLiteral("1000"); })
        << "Permission denied: user \"1000\" may not open /dev/ttyUSB0. Ask the computer's "
           "administrator for read and write access to it.";
    QTest::newRow("locked by a named program")
        << facts(OpenCause::Busy, usb,
                 [](OpenFacts &f) {
                     f.holder = QStringLiteral("minicom");
                     f.holderPid = 4242;
                 })
        << "The port is busy: minicom (process 4242) holds it. Close that program, then press "
           "\"Open COM\" again.";
    QTest::newRow("locked, only the pid known")
        << facts(OpenCause::Busy, usb, [](OpenFacts &f) { f.holderPid = 4242; })
        << "The port is busy: process 4242 holds it. Close that program, then press \"Open COM\" "
           "again.";
#ifdef Q_OS_WIN
    QTest::newRow("busy, holder unknown")
        << facts(OpenCause::Busy, QStringLiteral("\\\\.\\COM3"))
        << "The port is busy: another program holds it (a serial terminal, a tracking program, "
           "another Pivotrix). Close that program, then press \"Open COM\" again.";
#else
    QTest::newRow("busy, holder unknown")
        << facts(OpenCause::Busy, usb)
        << "The port is busy: another program holds it (\"fuser -v /dev/ttyUSB0\" names it). "
           "Close that program, then press \"Open COM\" again.";
#endif
    QTest::newRow("ModemManager probing a new ttyACM")
        << facts(OpenCause::Busy, QStringLiteral("/dev/ttyACM0"),
                 [](OpenFacts &f) {
                     // This flag picks the paragraph although no holder is given. The ids are text
                     // and go into the rule as they are, leading zeros included: "0043" must not
                     // become 43.
                     f.modemManager = true;
                     f.usbVendor = QStringLiteral("2341");
                     f.usbProduct = QStringLiteral("0043");
                 })
        << "The port is busy: ModemManager probes every new ttyACM device for some seconds after "
           "it is plugged in. Wait a moment, then press \"Open COM\" again. To keep ModemManager "
           "away from the controller for good, put the udev rule ATTRS{idVendor}==\"2341\", "
           "ATTRS{idProduct}==\"0043\", ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a file in "
           "/etc/udev/rules.d/ and plug the controller in again, or remove ModemManager if no "
           "modem needs it.";
    // Without ids both ATTRS matches drop out, so the rule holds no empty quotes; the rest of the
    // paragraph is the same as in the row before.
    QTest::newRow("ModemManager, ids unknown")
        << facts(OpenCause::Busy, QStringLiteral("/dev/ttyACM0"),
                 [](OpenFacts &f) { f.modemManager = true; })
        << "The port is busy: ModemManager probes every new ttyACM device for some seconds after "
           "it is plugged in. Wait a moment, then press \"Open COM\" again. To keep ModemManager "
           "away from the controller for good, put the udev rule ENV{ID_MM_DEVICE_IGNORE}=\"1\" "
           "in a file in /etc/udev/rules.d/ and plug the controller in again, or remove "
           "ModemManager if no modem needs it.";
    QTest::newRow("anything else") << facts(OpenCause::Other, usb, [](OpenFacts &f) {
        f.systemMessage = QStringLiteral("Input/output error");
    }) << "The system reports: Input/output error.";
    QTest::newRow("anything else, no words")
        << facts(OpenCause::Other, usb) << "The system reports: no reason.";
}

void TestOpenFailure::explanation()
{
    // This local variable hides the helper function facts() for the rest of the slot.
    QFETCH(OpenFacts, facts);
    QFETCH(QString, text);
    QCOMPARE(explainOpenFailure(facts), text);

    // The first line stays as it always was; the explanation is a paragraph of its own,
    // ending in "." so the error dialog adds nothing to it.
    const QString message = openFailureMessage(facts);
    QCOMPARE(message, QStringLiteral("Could not open device ") + facts.path + "\n\n" + text);
    // Only the start is compared, so the dialog's wording after "Press OK" may change freely. A
    // second full stop or other text slipped in after the message would fail.
    QVERIFY(errorDialogText(message).startsWith(message + "\n\nPress OK"));
}

// A lock file names its process in range or not at all: a number that is no process
// id must never reach kill(), where 4294967295 becomes -1, "every process", and reads
// as alive.
void TestOpenFailure::lockPid_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid"); // 0: none

    // Copies the four bytes of the id in the machine's own byte order: 4242 is 0x1092, stored as
    // 92 10 00 00 on a little-endian machine.
    const auto binary = [](qint32 pid) {
        return QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid);
    };
    QTest::newRow("ten columns") << QByteArray("      4242\n") << qint64(4242);
    // These four characters are as long as a binary id. Read as a little-endian int they would be
    // 842281524, far above the limit, so length alone cannot tell the two formats apart.
    QTest::newRow("no line end") << QByteArray("4242") << qint64(4242);
    // Only the first line is the id; the lines after it must not make the content invalid.
    QTest::newRow("QLockFile") << QByteArray("4242\nminicom\nstation\n") << qint64(4242);
    QTest::newRow("binary") << binary(4242) << qint64(4242);
    // The limit itself is still a valid id; the next row is the first number past it.
    QTest::newRow("highest id") << QByteArray("32768\n") << qint64(32768);
    QTest::newRow("above pid_max") << QByteArray("32769\n") << qint64(0);
    QTest::newRow("2^32 - 1") << QByteArray("4294967295\n") << qint64(0);
    // Wraps to 1 in unsigned 64-bit arithmetic, which would name a real process, so a range check
    // on the wrapped value would not be enough.
    QTest::newRow("2^64 + 1") << QByteArray("18446744073709551617\n") << qint64(0);
    QTest::newRow("20 nines") << QByteArray("99999999999999999999\n") << qint64(0);
    QTest::newRow("zero") << QByteArray("0\n") << qint64(0);
    QTest::newRow("minus one") << QByteArray("-1\n") << qint64(0);
    // Common number conversions accept a leading plus, so the parser has to be stricter than they
    // are.
    QTest::newRow("plus sign") << QByteArray("+4242\n") << qint64(0);
    // Four bytes again, counting the line end: as a binary id this would be 175649332 on a
    // little-endian machine, so both readings end in none.
    QTest::newRow("trailing text") << QByteArray("42x\n") << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("binary minus one") << binary(-1) << qint64(0);
    QTest::newRow("binary zero") << binary(0) << qint64(0);
    QTest::newRow("binary above pid_max") << binary(40000) << qint64(0);
}

void TestOpenFailure::lockPid()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);
    // The limit is passed in, so the rows do not depend on the machine's own pid_max. A missing id
    // becomes 0, which lets one column hold both outcomes.
    QCOMPARE(parseLockPid(content, 32768).value_or(0), pid);
}

// A port name, the device node it opens, and the name of the device's lock file.
void TestOpenFailure::namesOfOneDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("lock");

#ifdef Q_OS_WIN
    // COM10 and up need the device prefix, which a name typed with it keeps.
    QTest::newRow("bare name") << "COM3"
                               << "\\\\.\\COM3"
                               << "LCK..COM3";
    QTest::newRow("device path") << "\\\\.\\COM12"
                                 << "\\\\.\\COM12"
                                 << "LCK..COM12";
#else
    QTest::newRow("bare name") << "ttyUSB0"
                               << "/dev/ttyUSB0"
                               << "LCK..ttyUSB0";
    QTest::newRow("full path") << "/dev/ttyACM1"
                               << "/dev/ttyACM1"
                               << "LCK..ttyACM1";
    // A file name cannot contain a slash, so pts/3 becomes pts_3 in the lock's name. Keeping only
    // the last part would lose the "pts" that tells this device from others.
    QTest::newRow("pseudo-terminal") << "pts/3"
                                     << "/dev/pts/3"
                                     << "LCK..pts_3";
#endif
}

void TestOpenFailure::namesOfOneDevice()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, lock);
    QCOMPARE(systemPathOf(name), path);
    QCOMPARE(lockFileName(path), lock);
    // The way back is checked for bare names. A name typed with its folder or device prefix is
    // already the path, so there is no short form to get back.
    if (!name.startsWith(u'/') && !name.startsWith(QLatin1String("\\\\.\\")))
        QCOMPARE(portNameOf(path), name);
    QCOMPARE(systemPathOf(QString()), QString()); // no name is no path
}

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOpenFailure)
#include "tst_openfailure.moc"
