// The settings file: what is read from it, what a store leaves in it, and the
// messages when the file or its folder cannot be used.
#include "link/error.h"
#include "link/settingsfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace pivotrix;

namespace {

// Every entry under a folder, with each file's bytes: what "nothing changed" compares.
[[maybe_unused]] QStringList contents(const QString &root)
{
    QStringList out;
    // Hidden entries are listed as well, so a leftover file whose name starts with a dot also
    // makes two listings differ.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened is listed like a folder, with a slash and no bytes.
        const bool isFile = it.fileInfo().isFile() && f.open(QIODevice::ReadOnly);
        out << path + (isFile ? QStringLiteral(": ") + QString::fromLatin1(f.readAll().toHex())
                              : QStringLiteral("/"));
    }
    // QDirIterator promises no order, so the list is sorted; otherwise two listings of the same
    // folder could compare unequal.
    out.sort();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void readPort_data();
    void readPort();
    void readKeysSetByHand_data();
    void readKeysSetByHand();
    void withPort_data();
    void withPort();
    void storeCreatesFolderAndFile();
    void storeKeepsEverythingElse();
    void loadMissingFileDoesNotCreateIt();
    void obstacle_data();
    void obstacle();
    void lineBreakInPortIsRefused();
    void hugeFileKeptWhole();
    void noRoomLeavesFileAsItWas_data();
    void noRoomLeavesFileAsItWas();
    void samePortKeepsItsBytes();
};

void TestSettingsFile::readPort_data()
{
    // The names and types given here must match the QFETCH lines in readPort(), and each row
    // streams its values in the same column order.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port");

    // COM1 is what parse() gives when it finds no usable port line; the rows that expect it are
    // those where the key is absent or does not count.
    QTest::newRow("empty file") << QByteArray() << "COM1";
    QTest::newRow("as written") << QByteArray("[Communication]\r\nPort=COM7\r\n") << "COM7";
    QTest::newRow("LF only, no final break")
        << QByteArray("[Communication]\nPort=/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("case and blanks")
        << QByteArray("  [communication] \n\t pORT =  COM3 \n") << "COM3";
    // A key that is present with nothing after the = gives an empty port, not the COM1 default.
    QTest::newRow("empty value") << QByteArray("[Communication]\nPort=\n") << "";
    QTest::newRow("commented out") << QByteArray("[Communication]\n;Port=COM9\n") << "COM1";
    QTest::newRow("other section") << QByteArray("[Other]\nPort=COM9\n[Communication]\n") << "COM1";
    QTest::newRow("first of two keys") << QByteArray("[Communication]\nPort=A\nPort=B\n") << "A";
    // The line splits at its first =, so later ones belong to the value.
    QTest::newRow("value holds =") << QByteArray("[Communication]\nPort=a=b\n") << "a=b";
    QTest::newRow("UTF-8 value") << QByteArray("[Communication]\nPort=/dev/r\xc3\xb6tor\n")
                                 << QString::fromUtf8("/dev/r\xc3\xb6tor");
    // The length is passed because the data starts with a zero byte: without it QByteArray would
    // stop there and the row would test an empty file.
    QTest::newRow("garbage") << QByteArray("\x00\xff\xfe[\x01=\n=x\n[]\n", 12) << "COM1";
    // The three bytes of the mark come before the bracket; if they were taken as part of the line,
    // the section would be missed and the port would be COM1.
    QTest::newRow("byte-order mark")
        << QByteArray("\xef\xbb\xbf[Communication]\r\nPort=COM3\r\n") << "COM3";
    // A header without its closing bracket opens no section, so the Port line below it belongs to
    // none.
    QTest::newRow("unclosed section") << QByteArray("[Communication\nPort=COM5\n") << "COM1";
    // CR, LF and CR LF each end a line, as in the platform's own INI reader.
    QTest::newRow("CR only") << QByteArray("[Communication]\rPort=COM5\r") << "COM5";
    // The first CR ends the key line and the CR LF after it ends an empty one, so no CR sticks to
    // the value.
    QTest::newRow("CR before CR LF") << QByteArray("[Communication]\r\nPort=COM5\r\r\n") << "COM5";
    QTest::newRow("CR ends a key line")
        << QByteArray("[Communication]\nPort=COM5\rX=1\n") << "COM5";
    QTest::newRow("CR ends the section")
        << QByteArray("[Other]\rPort=COM9\r[Communication]\r") << "COM1";
}

void TestSettingsFile::readPort()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QCOMPARE(settings::parse(content).port, port);
}

// The keys the operator sets by hand, read in the same pass as the port: each from its
// own section, the first line of a key counting, a value that is no number ignored.
void TestSettingsFile::readKeysSetByHand_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("recordEnabled");
    QTest::addColumn<int>("logMaxLines"); // -1: not set

    QTest::newRow("none") << QByteArray() << "COM1" << true << -1;
    QTest::newRow("all three, any case")
        << QByteArray("[log]\r\nMAXLINES = 5000\r\n[RECORD]\r\n enabled=Off\r\n"
                      "[communication]\r\nport=COM4\r\n")
        << "COM4" << false << 5000;
    // The first line of a key counts even when its value is unusable: MaxLines=lots is ignored,
    // yet 9000 is not taken in its place and the bound stays unset. The same holds across a
    // repeated section, where the later Enabled=true does not undo the no.
    QTest::newRow("first line of each key")
        << QByteArray("[Record]\nEnabled=no\nEnabled=yes\n[Log]\nMaxLines=lots\nMaxLines=9000\n"
                      "[Communication]\nPort=A\n[Record]\nEnabled=true\n")
        << "A" << false << -1;
    // Enabled stands before any header and again under Log, Port under Log, and MaxLines under
    // Record. None is in its own section, so all three settings keep their defaults.
    QTest::newRow("a key in another section")
        << QByteArray("Enabled=false\n[Log]\nEnabled=0\nPort=B\n[Record]\nMaxLines=2000\n")
        << "COM1" << true << -1;
    QTest::newRow("record off: 0") << QByteArray("[Record]\nEnabled=0\n") << "COM1" << false << -1;
    QTest::newRow("record off: FALSE")
        << QByteArray("[Record]\nEnabled=FALSE\n") << "COM1" << false << -1;
    QTest::newRow("record on: empty") << QByteArray("[Record]\nEnabled=\n") << "COM1" << true << -1;
    // The whole value is compared: "offline" starts with "off" but does not switch recording off.
    QTest::newRow("record on: offline")
        << QByteArray("[Record]\nEnabled=offline\n") << "COM1" << true << -1;
    // A negative number is passed on as read, not clamped. The row uses -3 because -1 could not be
    // told from a bound that is not set.
    QTest::newRow("negative bound") << QByteArray("[Log]\nMaxLines=-3\n") << "COM1" << true << -3;
    // 99999999999 is above the largest 32-bit int, 2147483647, and counts as no number instead of
    // wrapping or being cut to the maximum.
    QTest::newRow("bound past int")
        << QByteArray("[Log]\nMaxLines=99999999999\n") << "COM1" << true << -1;
}

void TestSettingsFile::readKeysSetByHand()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QFETCH(bool, recordEnabled);
    QFETCH(int, logMaxLines);
    const settings::Settings read = settings::parse(content);
    QCOMPARE(read.port, port);
    QCOMPARE(read.recordEnabled, recordEnabled);
    QCOMPARE(read.logMaxLines.value_or(-1), logMaxLines);
}

void TestSettingsFile::withPort_data()
{
    // Each row gives the bytes before and after COM4 is put in; withPort() supplies that port for
    // all rows.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << QByteArray("[Communication]\r\nPort=COM4\r\n");
    // Indentation and the spelling of the key stay, but the blanks around the = and after the
    // value go: "  port = COM1 " becomes "  port=COM4".
    QTest::newRow("changed in place, key spelling kept")
        << QByteArray("; mine\r\n[COMMUNICATION]\r\n  port = COM1 \r\n[X]\r\ny=1\r\n")
        << QByteArray("; mine\r\n[COMMUNICATION]\r\n  port=COM4\r\n[X]\r\ny=1\r\n");
    // The new key goes after the last line with text in its section, so the empty line still
    // separates it from [X].
    QTest::newRow("key added to its section")
        << QByteArray("[Communication]\nBaud=9600\n\n[X]\ny=1\n")
        << QByteArray("[Communication]\nBaud=9600\nPort=COM4\n\n[X]\ny=1\n");
    // There is no line break to copy, so CR LF is used, first to end the header and then after the
    // new key.
    QTest::newRow("section without break at end")
        << QByteArray("[Communication]") << QByteArray("[Communication]\r\nPort=COM4\r\n");
    QTest::newRow("section ended by a lone CR")
        << QByteArray("[Communication]\r") << QByteArray("[Communication]\rPort=COM4\r");
    QTest::newRow("CR style, changed in place") << QByteArray("[Communication]\rPort=COM1\r;x\r")
                                                << QByteArray("[Communication]\rPort=COM4\r;x\r");
    // With mixed breaks the nearest one decides: the header ends in CR, but Baud=1 ends in LF, so
    // the new line ends in LF.
    QTest::newRow("key takes the break of the line before it")
        << QByteArray("[Communication]\rBaud=1\n\n[X]\r")
        << QByteArray("[Communication]\rBaud=1\nPort=COM4\n\n[X]\r");
    // The last line has no break, so one is added before the new header; without it the header
    // would run on from y=1.
    QTest::newRow("CR style, section added")
        << QByteArray("[X]\ry=1") << QByteArray("[X]\ry=1\r[Communication]\rPort=COM4\r");
    // The value ends at the first CR, and the CR LF that follows is kept as an empty line of its
    // own.
    QTest::newRow("CR CR LF after the value") << QByteArray("[Communication]\r\nPort=COM5\r\r\n")
                                              << QByteArray("[Communication]\r\nPort=COM4\r\r\n");
    QTest::newRow("after a byte-order mark")
        << QByteArray("\xef\xbb\xbf[Communication]\n")
        << QByteArray("\xef\xbb\xbf[Communication]\nPort=COM4\n");
    QTest::newRow("section added, LF style kept")
        << QByteArray("[X]\ny=1") << QByteArray("[X]\ny=1\n[Communication]\nPort=COM4\n");
}

void TestSettingsFile::withPort()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray result = settings::withPort(before, QStringLiteral("COM4"));
    QCOMPARE(result, after);
    // Reading the result back ties the writer to the reader: a change to one that the other does
    // not follow fails even where the expected bytes were adapted.
    QCOMPARE(settings::parse(result).port, QStringLiteral("COM4"));
}

void TestSettingsFile::storeCreatesFolderAndFile()
{
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the store has to create both levels before it can write the
    // file.
    const QString path = dir.path() + QStringLiteral("/a/b/pivotrix.cfg");
    settings::storePort(path, QStringLiteral("/dev/ttyACM0"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Communication]\r\nPort=/dev/ttyACM0\r\n"));
    QCOMPARE(settings::load(path).port, QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(QDir(dir.path() + QStringLiteral("/a/b")).entryList(QDir::Files),
             QStringList{QStringLiteral("pivotrix.cfg")}); // no temporary left behind
}

void TestSettingsFile::storeKeepsEverythingElse()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.cfg");
    // The bytes ff fe are not valid UTF-8, so a store that decoded the whole file and encoded it
    // again would change them.
    const QByteArray mine("\xef\xbb\xbf; keep me\n[Other]\nkey = \xff\xfe\n", 30);
    {
        // The inner scope closes the file, so its bytes are on disk before the store reads them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    settings::storePort(path, QStringLiteral("COM2"));
    // The first store adds the section; the second has to find it and replace the value, not add
    // another section or key.
    settings::storePort(path, QStringLiteral("COM3"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), mine + "[Communication]\nPort=COM3\n");
}

void TestSettingsFile::loadMissingFileDoesNotCreateIt()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/p.cfg");
    QCOMPARE(settings::load(path).port, QStringLiteral("COM1"));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/sub")));
}

// Something in the way of the settings file, or a location where nothing can be created
// (even by root, who can read anything): the exact message, nothing on disk changed,
// and what a later load gives.
void TestSettingsFile::obstacle_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<QString>("blocker");      // in the temporary folder: a file, or a folder
    QTest::addColumn<bool>("blockerIsFolder"); // with a folder inside it
    QTest::addColumn<QString>("file");         // the settings file; <tmp>: the temporary folder
    QTest::addColumn<bool>("store");           // else load
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("loadedAfter"); // null: loading fails with the same message

    QTest::newRow("file is a folder, load") << "p.cfg" << true << "<tmp>/p.cfg" << false
                                            << "Unable to open file \"<tmp>/p.cfg\"\n\n"
                                               "file to open is a directory"
                                            << QString();
    QTest::newRow("folder is a file, store")
        << "pivotrix" << false << "<tmp>/pivotrix/pivotrix.cfg" << true
        << "Could not create directory \"<tmp>/pivotrix\"\n\n\"<tmp>/pivotrix\" is a file, not a "
           "folder."
        << "COM1";
    QTest::newRow("file is a folder, store") << "p.cfg" << true << "<tmp>/p.cfg" << true
                                             << "Unable to open file \"<tmp>/p.cfg\"\n\n"
                                                "file to open is a directory"
                                             << QString();
    // No blocker is placed for this row: /proc belongs to the kernel, which refuses new folders
    // there.
    QTest::newRow("read-only location, store")
        << QString() << false << "/proc/self/pivotrix/pivotrix.cfg" << true
        << "Could not create directory \"/proc/self/pivotrix\"\n\nThere is no permission to "
           "create a folder in \"/proc/self\"."
        << "COM1";
#else
    QSKIP("the messages checked are those of a POSIX system");
#endif
}

void TestSettingsFile::obstacle()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, blocker);
    QFETCH(bool, blockerIsFolder);
    QFETCH(QString, file);
    QFETCH(bool, store);
    QFETCH(QString, message);
    QFETCH(QString, loadedAfter);
    QTemporaryDir dir;
    // The temporary folder's name is known only at run time, so the placeholder is filled in here,
    // in the path and in the expected message.
    file.replace(QStringLiteral("<tmp>"), dir.path());
    message.replace(QStringLiteral("<tmp>"), dir.path());
    if (blockerIsFolder) {
        // The folder inside keeps the blocker from being empty, so it cannot be removed by a plain
        // rmdir or replaced by a rename.
        QVERIFY(QDir(dir.path()).mkpath(blocker + QStringLiteral("/inside")));
    } else if (!blocker.isEmpty()) {
        QFile f(dir.filePath(blocker));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    const QString folder = QFileInfo(file).path();
    const QStringList before = contents(dir.path());
    // The listing covers the temporary folder alone; the row under /proc lies outside it, so its
    // folder is checked separately.
    const bool folderWasThere = QFileInfo::exists(folder);

    try {
        if (store)
            settings::storePort(file, QStringLiteral("COM2"));
        else
            settings::load(file);
        // QFAIL leaves the test function, so a call that throws nothing does not reach the checks
        // below.
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(contents(dir.path()), before);
    QCOMPARE(QFileInfo::exists(folder), folderWasThere);
    // A null string marks the rows where loading fails; isEmpty() would not do, because an empty
    // port is a value load() can give.
    if (loadedAfter.isNull()) {
        try {
            settings::load(file);
            QFAIL("no error on loading");
        } catch (const Error &e) {
            QCOMPARE(e.message(), message);
        }
    } else {
        QCOMPARE(settings::load(file).port, loadedAfter);
    }
#else
    QSKIP("the messages checked are those of a POSIX system");
#endif
}

void TestSettingsFile::lineBreakInPortIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.cfg");
    settings::storePort(path, QStringLiteral("COM2"));
    // Written as it is, this port would end its own line and add a section to the file. The
    // earlier COM2 must survive the refusal.
    QVERIFY_THROWS_EXCEPTION(Error,
                             settings::storePort(path, QStringLiteral("COM3\r\n[Evil]\r\nx=1")));
    QCOMPARE(settings::load(path).port, QStringLiteral("COM2"));
}

void TestSettingsFile::hugeFileKeptWhole()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.cfg");
    QByteArray big;
    // This makes about 95,000 lines of at most 110 bytes. The number and the changing letter make
    // a lost or moved block show in the comparison.
    for (int i = 0; big.size() < 10 * 1024 * 1024; ++i)
        big += "key" + QByteArray::number(i) + "=" + QByteArray(100, char('a' + i % 26)) + "\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    QCOMPARE(settings::load(path).port, QStringLiteral("COM1"));
    settings::storePort(path, QStringLiteral("COM5"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), big + "[Communication]\nPort=COM5\n");
}

// A store that cannot write the whole file (a full disk; here a file size limit,
// which makes writes fail the same way without filling a disk) reports it with the
// system's reason and leaves the old file byte for byte, with no temporary file.
void TestSettingsFile::noRoomLeavesFileAsItWas_data()
{
#ifdef Q_OS_UNIX
    QTest::addColumn<QByteArray>("old"); // empty: no file yet
    QTest::addColumn<rlim_t>("limit");
    QByteArray big = "[Communication]\r\nPort=COM1\r\n";
    // The file has to outgrow the 4096-byte limit of its row, so that a rewrite breaks off partway
    // rather than at the first byte.
    while (big.size() < 10 * 1024)
        big += "; a comment the operator wrote, kept through every store\r\n";
    QTest::newRow("10 KB file, room for 4 KB") << big << rlim_t(4096);
    QTest::newRow("no file, no room at all") << QByteArray() << rlim_t(0);
#else
    QSKIP("a file size limit (setrlimit) stands in for a full disk on POSIX only");
#endif
}

void TestSettingsFile::noRoomLeavesFileAsItWas()
{
#ifdef Q_OS_UNIX
    QFETCH(QByteArray, old);
    QFETCH(rlim_t, limit);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.cfg");
    if (!old.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    const QStringList before = contents(dir.path());

    // Past the limit a write fails with EFBIG instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // The soft limit alone is lowered; the hard one stays, so the process may raise the soft limit
    // again afterwards without privileges.
    tight.rlim_cur = limit;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The message is kept and compared later, because a failed check returns at once and would
    // leave the limit and the ignored signal in force for later tests. It stays empty if nothing
    // is thrown, which fails the comparison.
    QString message;
    try {
        settings::storePort(path, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI"));
    } catch (const Error &e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // Both arguments go into one arg() call, so a percent sign in the path is not taken for a
    // placeholder.
    QCOMPARE(message, QStringLiteral("Unable to create file \"%1\"\n\nThe settings were not "
                                     "changed: %2.")
                          .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(contents(dir.path()), before);
#else
    QSKIP("a file size limit (setrlimit) stands in for a full disk on POSIX only");
#endif
}

// A store of the port that was read keeps the file's bytes, also where the name is no
// valid UTF-8 (read with replacement characters, which would otherwise be written).
void TestSettingsFile::samePortKeepsItsBytes()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.cfg");
    // The literal is split because a hex escape takes in all hex digits that follow: joined, the A
    // would become part of \xfe.
    const QByteArray old = "[Communication]\nPort = /dev/tty\xff\xfe"
                           "A \n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // The file is opened anew on each call to see what the last store left, and a failure to open
    // gives a text that matches no expected content.
    const auto bytes = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    settings::storePort(path, settings::load(path).port);
    QCOMPARE(bytes(), old);
    // A different port does rewrite the line, which also drops the invalid bytes and the blanks
    // around the =.
    settings::storePort(path, QStringLiteral("COM3"));
    QCOMPARE(bytes(), QByteArray("[Communication]\nPort=COM3\n"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
