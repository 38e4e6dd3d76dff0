// The line settings from the operator's choice in "Setup COM" to the device: every
// entry of every list, chosen with the dialog's own controls, is what the device is
// opened with at the next "Open COM", and a fresh start opens it with the declared
// values. The device is a pseudo-terminal; the test reads its termios from the other
// side.
//
// What a Linux pseudo-terminal keeps of the termios set on it: the speed (also the
// speeds without a B constant, which Qt sets as BOTHER with the number), CSTOPB,
// PARODD, CMSPAR, CRTSCTS, IXON and IXOFF. It always reports 8 data bits and no
// parity bit (CSIZE is CS8, PARENB is clear), and glibc's tcsetattr, which checks
// those two back, then refuses some settings with EINVAL. For those two flags alone
// the test stands in for a UART's driver: tcsetattr and tcgetattr below keep the CSIZE
// and PARENB last set on a device the test watches, and pass everything else on.
#include "testforms.h"
#include "testsupport.h"
#include "ui/portsetupdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include <dlfcn.h>
#include <map>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

using namespace testsupport;

// The kernel's termios with the speeds as numbers, read with TCGETS2; glibc's
// termios.h does not declare it.
struct termios2
{
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};

namespace {

constexpr tcflag_t KeptByTest = CSIZE | PARENB;

// Watched devices, with the CSIZE and PARENB last set on each.
std::map<dev_t, tcflag_t> &watched()
{
    static std::map<dev_t, tcflag_t> devices;
    return devices;
}

std::optional<dev_t> watchedDevice(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !watched().count(st.st_rdev))
        return std::nullopt;
    return st.st_rdev;
}

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Makes the pseudo-terminal keep data bits and parity as a serial port does, while it
// lives.
class UartStandIn
{
public:
    explicit UartStandIn(const Pty &pty)
        : m_pty(pty)
    {
        struct stat st = {};
        if (::stat(QFile::encodeName(pty.slavePath()).constData(), &st) != 0)
            qFatal("no device %s", qPrintable(pty.slavePath()));
        m_device = st.st_rdev;
        watched()[m_device] = CS8;
    }
    ~UartStandIn() { watched().erase(m_device); }
    UartStandIn(const UartStandIn &) = delete;
    UartStandIn &operator=(const UartStandIn &) = delete;

    // The device's settings as the other side of the line sees them.
    termios2 settings() const
    {
        termios2 t = {};
        if (::ioctl(m_pty.masterFd(), TCGETS2, &t) != 0)
            qFatal("TCGETS2 failed");
        t.c_cflag = (t.c_cflag & ~KeptByTest) | watched().at(m_device);
        return t;
    }

private:
    const Pty &m_pty;
    dev_t m_device = 0;
};

} // namespace

extern "C" int tcsetattr(int fd, int action, const termios *t)
{
    static const auto real = next<int (*)(int, int, const termios *)>("tcsetattr");
    const auto device = t ? watchedDevice(fd) : std::nullopt;
    if (!device)
        return real(fd, action, t);
    termios accepted = *t; // what the pseudo-terminal takes without a complaint
    accepted.c_cflag = (accepted.c_cflag & ~KeptByTest) | CS8;
    const int result = real(fd, action, &accepted);
    if (result == 0)
        watched()[*device] = t->c_cflag & KeptByTest;
    return result;
}

extern "C" int tcgetattr(int fd, termios *t)
{
    static const auto real = next<int (*)(int, termios *)>("tcgetattr");
    const int result = real(fd, t);
    if (result == 0) {
        if (const auto device = watchedDevice(fd))
            t->c_cflag = (t->c_cflag & ~KeptByTest) | watched().at(*device);
    }
    return result;
}

namespace {

// The entries of the dialog's lists, in list order.
const QStringList BaudRates{"110",    "300",    "600",    "1200",   "2400",  "4800",
                            "9600",   "14400",  "19200",  "38400",  "56000", "57600",
                            "115200", "128000", "256000", "460800", "921600"};
const QStringList DataBits{"8", "7", "6", "5"};
const QStringList StopBits{"1", "1.5", "2"};
const QStringList Parities{"None", "Odd", "Even", "Mark", "Space"};
const QStringList FlowControls{"None", "Software", "HardWare"};

// The five fields of the dialog, in the order the operator tabs through them.
const char *const LineFields[] = {"cbBaudRate", "cbDataBits", "cbStopBits", "cbParity",
                                  "cbFlowControl"};

// Chooses an entry of a list with the keyboard, as an operator who does not reach
// for the mouse: Home, then Down until the field shows it.
void choose(QComboBox *box, const QString &entry)
{
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < box->count() && box->currentText() != entry; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), entry);
}

// "Setup COM": the port typed into its field, then Tab to each line setting and
// choose its entry, then OK.
void setUp(const Forms &forms, const QString &port, const QStringList &line)
{
    bool answered = false;
    onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<pivotrix::PortSetupDialog *>(w);
        QVERIFY(dialog);
        QLineEdit *edit = dialog->findChild<QComboBox *>(QStringLiteral("cbPort"))->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, port);
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            auto *box = dialog->findChild<QComboBox *>(QLatin1String(LineFields[i]));
            QCOMPARE(dialog->focusWidget(), box);
            choose(box, line[i]);
        }
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        answered = true;
    });
    QTest::mouseClick(forms.mainControl("btnComSetup"), Qt::LeftButton);
    QVERIFY(answered);
}

// What the device must show for the entries chosen.
void verifyDevice(const termios2 &t, const QStringList &line)
{
    QCOMPARE(qint64(t.c_ospeed), line[0].toLongLong());
    QCOMPARE(qint64(t.c_ispeed), line[0].toLongLong());

    const std::map<QString, tcflag_t> sizes{{"5", CS5}, {"6", CS6}, {"7", CS7}, {"8", CS8}};
    QCOMPARE(t.c_cflag & CSIZE, sizes.at(line[1]));

    QCOMPARE(bool(t.c_cflag & CSTOPB), line[2] == QLatin1String("2"));

    struct Bits
    {
        bool parenb, parodd, cmspar;
    };
    const std::map<QString, Bits> parities{{"None", {false, false, false}},
                                           {"Odd", {true, true, false}},
                                           {"Even", {true, false, false}},
                                           {"Mark", {true, true, true}},
                                           {"Space", {true, false, true}}};
    const Bits p = parities.at(line[3]);
    QCOMPARE(bool(t.c_cflag & PARENB), p.parenb);
    if (p.parenb) { // without a parity bit, its kind means nothing
        QCOMPARE(bool(t.c_cflag & PARODD), p.parodd);
        QCOMPARE(bool(t.c_cflag & CMSPAR), p.cmspar);
    }

    QCOMPARE(bool(t.c_cflag & CRTSCTS), line[4] == QLatin1String("HardWare"));
    QCOMPARE(bool(t.c_iflag & IXON), line[4] == QLatin1String("Software"));
    QCOMPARE(bool(t.c_iflag & IXOFF), line[4] == QLatin1String("Software"));
}

} // namespace

class TestLineSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void chosenInSetupIsOpened_data();
    void chosenInSetupIsOpened();
    void oneAndAHalfStopBits_data();
    void oneAndAHalfStopBits();
    void freshStartOpensDeclaredValues();

private:
    TempConfigHome m_home;
};

void TestLineSettings::chosenInSetupIsOpened_data()
{
    QTest::addColumn<QStringList>("line"); // baud rate, data bits, stop bits, parity, flow

    // Each entry of each list in at least one row, the others mixed so that no two
    // settings go the same way through the rows; 1.5 stop bits has a test of its own.
    for (int i = 0; i < BaudRates.size(); ++i) {
        const QStringList line{BaudRates[i], DataBits[(i + 1) % DataBits.size()],
                               i % 2 ? QStringLiteral("2") : QStringLiteral("1"),
                               Parities[(i + 2) % Parities.size()],
                               FlowControls[(i + 1) % FlowControls.size()]};
        QTest::addRow("%s %s%c%s %s", qPrintable(line[0]), qPrintable(line[1]),
                      line[3].at(0).toLatin1(), qPrintable(line[2]), qPrintable(line[4]))
            << line;
    }
}

void TestLineSettings::chosenInSetupIsOpened()
{
    QFETCH(QStringList, line);
    ErrorLog errors;
    Forms forms;
    Pty pty;
    const UartStandIn uart(pty);
    setUp(forms, pty.slavePath(), line);
    QTest::mouseClick(forms.mainControl("btnOpen"), Qt::LeftButton);
    // The messages themselves, should one come: a comparison of lists shows only sizes.
    QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
    QCOMPARE(forms.mainControl<QPushButton>("btnOpen")->text(), QStringLiteral("Close COM"));
    verifyDevice(uart.settings(), line);
}

// Termios has no 1.5 stop bits: a UART sends 1.5 for CSTOPB with 5 data bits (some
// adapters send 2). The device is never opened with 1 stop bit as if nothing had been
// chosen: with CSTOPB and 5 data bits, or, with more data bits, not at all.
void TestLineSettings::oneAndAHalfStopBits_data()
{
    QTest::addColumn<QString>("dataBits");
    QTest::newRow("5 data bits") << "5";
    QTest::newRow("8 data bits") << "8";
}

void TestLineSettings::oneAndAHalfStopBits()
{
    QFETCH(QString, dataBits);
    ErrorLog errors;
    Forms forms;
    Pty pty;
    const UartStandIn uart(pty);
    setUp(forms, pty.slavePath(), {"9600", dataBits, "1.5", "None", "None"});
    QTest::mouseClick(forms.mainControl("btnOpen"), Qt::LeftButton);
    if (dataBits == QLatin1String("5")) {
        QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
        QVERIFY(forms.serial().active());
        const termios2 t = uart.settings();
        QVERIFY(t.c_cflag & CSTOPB);
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS5));
    } else {
        QVERIFY(!forms.serial().active());
        QCOMPARE(errors.messages,
                 QStringList(QStringLiteral("Could not apply the line settings to %1 (1.5 stop "
                                            "bits go only with 5 data bits on this system); "
                                            "choose other settings in \"Setup COM\"")
                                 .arg(pty.slavePath())));
    }
}

// The line settings last for the run; the port name is remembered.
void TestLineSettings::freshStartOpensDeclaredValues()
{
    Pty pty;
    const UartStandIn uart(pty);
    const QStringList chosen{"115200", "7", "2", "Even", "HardWare"};
    {
        ErrorLog errors;
        Forms forms;
        setUp(forms, pty.slavePath(), chosen);
        QTest::mouseClick(forms.mainControl("btnOpen"), Qt::LeftButton);
        verifyDevice(uart.settings(), chosen);
        QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
    } // the program ends
    ErrorLog errors;
    Forms forms; // the program started again
    QTest::mouseClick(forms.mainControl("btnOpen"), Qt::LeftButton);
    QVERIFY2(errors.messages.isEmpty(), qPrintable(errors.messages.join(u'\n')));
    QCOMPARE(forms.serial().device(), pty.slavePath());
    verifyDevice(uart.settings(), {"9600", "8", "1", "None", "None"});
}

QTEST_MAIN(TestLineSettings)
#include "tst_linesettings.moc"
