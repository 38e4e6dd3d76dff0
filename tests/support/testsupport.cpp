/*
 * Gives the tests their surroundings: a message handler that aborts on connect warnings, a screen
 * for offscreen runs, throw-away settings folders and a pseudo-terminal in place of a serial
 * device, with helpers that click, measure and list widgets. Part of it works on the whole
 * process, through environment variables and Qt's message handler, so it has to run before the
 * code it is meant to affect. The test and the program's windows share one thread: send() and
 * receive() run the event loop while they wait, and onNextModal() relies on the modal window's own
 * loop.
 */
#include "testsupport.h"

#include "link/error.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#else
#include <QStandardPaths>
#endif

namespace testsupport {
namespace {

// The handler that ours replaced; messages other than connect warnings are passed on to it.
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QObject::connect")) ||
        message.startsWith(QLatin1String("QMetaObject::connectSlotsByName"))) {
        std::fprintf(stderr, "Fatal connect warning: %s\n", qPrintable(message));
        std::abort();
    }
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

void failOnConnectWarnings()
{
    // To be called once per process: a second call would store handler() as its own predecessor,
    // and the next forwarded message would recurse without end.
    g_previous = qInstallMessageHandler(handler);
}

namespace {

// The test function now running, with its data row.
QByteArray currentTest()
{
    // For example "stopAndRead/Esc on Read"; a function without data rows has a null tag, which
    // adds nothing after the slash.
    return QByteArray(QTest::currentTestFunction()) + '/' + QTest::currentDataTag();
}

} // namespace

QString errorOf(const std::function<void()> &f)
{
    try {
        // Exceptions of other types pass through to the caller.
        f();
    } catch (const pivotrix::Error &e) {
        return e.message();
    }
    return QString();
}

bool useOffscreenScreen(int width, int height)
{
    // An exact match, so a run that already names its own "offscreen:configfile=..." keeps it.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return false;
    // A run may ask for another screen (pixels, as "1600x1000"), with QT_SCALE_FACTOR.
    if (const QByteArray asked = qgetenv("PIVOTRIX_TEST_SCREEN"); !asked.isEmpty()) {
        const QList<QByteArray> size = asked.split('x');
        if (size.size() == 2) {
            width = size[0].toInt();
            height = size[1].toInt();
        }
    }
    // Read when the application object is made; removed when the process ends.
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/screen-XXXXXX.json"));
    if (!config.open())
        return false;
    config.write(QStringLiteral(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": %1,
        "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(width)
                     .arg(height)
                     .toUtf8());
    // The platform plugin opens the file by its name, so the text must have left this object's
    // buffer by then.
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    return true;
}

void clickComboArrow(QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    // The style knows where the arrow is; the rectangle is in the box's own coordinates, which
    // mouseClick() takes. A click elsewhere would land in the edit field.
    const QRect arrow =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
}

std::vector<bool> inkColumns(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    std::vector<bool> ink(size_t(area.width()), false);
    // Ink differs from the background by more than 80 of 255 grey levels, lighter or darker: on
    // white (255), a grey of 200 is no ink and one of 100 is. Columns count from the area's left
    // edge, so x = 12 in an area starting at 10 sets ink[2].
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 80)
                ink[size_t(x - area.left())] = true;
    return ink;
}

namespace {

bool takesTab(const QWidget *w)
{
    // isVisibleTo() also holds for a window not yet shown. The "qt_" names belong to Qt's inner
    // parts, such as the edit field of a spin box.
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(w->window()) && w->isEnabled() &&
           !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) &&
           !w->isWindow();
}

} // namespace

QStringList tabControls(QWidget *window)
{
    QStringList names;
    // findChildren() also descends into child windows, such as dialogs; the window() test leaves
    // their controls out.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (takesTab(w) && w->window() == window)
            names << w->objectName();
    return names;
}

QStringList tabOrder(QWidget *window)
{
    QStringList names;
    QWidget *first = window->nextInFocusChain();
    while (first != window && !takesTab(first))
        first = first->nextInFocusChain();
    // The walk ends at the window itself or at a name already listed, so control names must be
    // unique: a second control of the same name would cut the list short. With no Tab control at
    // all, first is the window and the list is empty.
    for (QWidget *at = first; at && at != window;) {
        if (takesTab(at)) {
            if (names.contains(at->objectName()))
                break;
            names << at->objectName();
        }
        at = at->nextInFocusChain();
    }
    return names;
}

void onNextModal(std::function<void(QWidget *)> action)
{
    // Bound to the test that asks: should no modal window show in it, the action must
    // not answer one that a later test opens.
    const QByteArray test = currentTest();
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, test] {
        if (currentTest() != test) {
            timer->stop();
            timer->deleteLater();
            qWarning("No modal window showed in %s", test.constData());
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before the action runs: an action may run the event loop itself, and the timer
        // would then start it again.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

#ifdef Q_OS_UNIX
TempConfigHome::TempConfigHome()
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    // The session records too stay out of the user's folders.
    qputenv("XDG_STATE_HOME", (m_dir.path() + QStringLiteral("/state")).toLocal8Bit());
}

TempConfigHome::~TempConfigHome() = default;

QString TempConfigHome::path() const
{
    return m_dir.path();
}

QString TempConfigHome::recordFolder() const
{
    return m_dir.path() + QStringLiteral("/state/pivotrix");
}
#else
// Settings and records both live under the one local application data folder.
TempConfigHome::TempConfigHome()
{
    // Test mode must come first: path() names the test folder from then on, and the removal below
    // would otherwise empty the user's real one.
    QStandardPaths::setTestModeEnabled(true);
    QDir(path()).removeRecursively();
}

TempConfigHome::~TempConfigHome()
{
    QDir(path()).removeRecursively();
}

QString TempConfigHome::path() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString TempConfigHome::recordFolder() const
{
    return path() + u'/' + QCoreApplication::applicationName() + QStringLiteral("/records");
}
#endif

QString TempConfigHome::settingsFile() const
{
    const QString app = QCoreApplication::applicationName();
    // With the application name "demo" this is demo/demo.cfg under path().
    return path() + u'/' + app + u'/' + app + QStringLiteral(".cfg");
}

#ifdef Q_OS_UNIX
Pty::Pty()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", std::strerror(errno));
    // Raw mode on the slave so bytes pass unchanged in both directions.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty()
{
    hangUp();
}

void Pty::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    QDeadlineTimer deadline(10000);
    // The master is non-blocking: a full terminal buffer gives EAGAIN or a partial write, so the
    // rest is sent after the program has had a chance to read. After ten seconds without
    // finishing, the process is ended.
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            qFatal("pty write failed: %s", std::strerror(errno));
        } else {
            // The program has not read yet: let it run.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    if (done < bytes.size())
        qFatal("pty write stalled");
}

QByteArray Pty::drain()
{
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // Nothing waiting (EAGAIN) ends the loop, and so does the error that Linux reports while
        // the program's side is closed.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray Pty::receive(qsizetype n, std::chrono::milliseconds timeout)
{
    QByteArray out;
    QDeadlineTimer deadline(timeout);
    // The result may be longer than n, as drain() takes all that waits, or shorter once the time
    // is up; the caller has to compare it.
    while (out.size() < n && !deadline.hasExpired()) {
        out += drain();
        if (out.size() < n)
            QTest::qWait(5);
    }
    return out;
}

void Pty::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    // A test may hang up before the destructor does; the -1 keeps the same descriptor number from
    // being closed twice.
    m_master = -1;
}
#endif

} // namespace testsupport
