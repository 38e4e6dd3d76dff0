#include "ui/u_frmMain.h"

#include "link/commandline.h"
#include "link/conversation.h"
#include "link/seriallink.h"
#include "link/settingsfile.h"
#include "ui/buildstamp.h"
#include "ui/errorguard.h"
#include "ui/labelfit.h"
#include "ui/offsetfield.h"
#include "ui/placement.h"
#include "ui/portsetupdialog.h"
#include "ui_u_frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <chrono>
#include <optional>

using namespace pivotrix;

namespace {
constexpr QPoint DeclaredPosition{336, 127};
constexpr std::chrono::minutes OffsetFollowInterval{1};

// The frame's size, or where the window has none yet (never shown), its size with
// the frame the other window has, else with a title bar of the style's height.
QSize frameSizeOf(const QWidget *w, const QWidget *other)
{
    if (w->frameGeometry().size() != w->size())
        return w->frameGeometry().size();
    if (other && other->frameGeometry().size() != other->size())
        return w->size() + other->frameGeometry().size() - other->size();
    return w->size() + QSize(0, w->style()->pixelMetric(QStyle::PM_TitleBarHeight));
}

const QScreen *screenFor(const QPoint &at, const QWidget *fallback)
{
    const QScreen *screen = QGuiApplication::screenAt(at);
    return screen ? screen : fallback->screen();
}

// A shown window's frame, for the others to keep clear of.
std::optional<QRect> shownFrame(const QWidget *w)
{
    if (w && w->isVisible() && !w->isMinimized())
        return w->frameGeometry();
    return std::nullopt;
}

void unminimise(QWidget *w)
{
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

void bringForward(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

TfrmMain::TfrmMain(Conversation &conversation, const QString &port, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmMain>())
    , m_conversation(conversation)
    , LazSerial(&conversation.link())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    move(DeclaredPosition); // made whole on the screen when shown
    // The layout was designed for a narrower font than Linux desktops tend to give.
    fitLabels(this, {{ui->lblQRA, ui->leQRA},
                     {ui->lblAz, ui->leAz},
                     {ui->lblEl, ui->leEl},
                     {ui->Label1, ui->ComboBox1}});
    m_offset = std::make_unique<OffsetField>(ui->ComboBox1);
    // Daylight saving begins and ends while the program runs: the field goes along.
    auto *offsetTimer = new QTimer(this);
    offsetTimer->setInterval(OffsetFollowInterval);
    connect(offsetTimer, &QTimer::timeout, this, [this] { m_offset->follow(); });
    offsetTimer->start();

    // The serial component is no widget and has no place in the layout file: its
    // events are bound here, in this one place. The conversation reads what it receives.
    connect(LazSerial, &SerialLink::connectionLost, this, &TfrmMain::LazSerialConnectionLost);
    // The caption follows the port, also when a failing device closes it, and the wait
    // for a lost device.
    connect(LazSerial, &SerialLink::activeChanged, this, &TfrmMain::showPortState);
    connect(&m_conversation, &Conversation::waitingChanged, this, &TfrmMain::showPortState);
    // Told after the event: a modal dialog inside the port's notification would run a
    // nested event loop there.
    connect(&m_conversation, &Conversation::receiveFailed, this, &reportErrorLater);

    guarded([this, &port] { FormCreate(port); });
}

TfrmMain::~TfrmMain() = default;

QString TfrmMain::GetBuildStamp() const
{
    return buildStamp();
}

void TfrmMain::FormCreate(const QString &port)
{
    ui->Label2->setText(QStringLiteral("Version: ") + GetBuildStamp());
    ui->Label2->adjustSize();
    LazSerial->setDevice(port);
}

void TfrmMain::FormClose()
{
    LazSerial->setActive(false);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    bool leave = true;
    if (m_leaveCheck && (!guarded([&] { leave = m_leaveCheck(); }) || !leave)) {
        event->ignore();
        return;
    }
    if (!guarded([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window's close ends the program, whatever other window is open.
    QCoreApplication::exit(0);
}

void TfrmMain::SendCommand(const QString &line)
{
    m_conversation.send(line);
}

void TfrmMain::showPortState()
{
    // While the device is away the port counts as open: "Close COM" stops the wait.
    const bool waiting = m_conversation.waitingForDevice();
    ui->btnOpen->setText(LazSerial->active() || waiting ? QStringLiteral("Close COM")
                                                        : QStringLiteral("Open COM"));
    const QString state = waiting ? m_conversation.waitingText() : QString();
    ui->lblPortState->setText(state);
    ui->lblPortState->setToolTip(state);
}

void TfrmMain::btnOpenClick()
{
    guarded([this] {
        if (m_conversation.waitingForDevice())
            m_conversation.stopWaiting();
        else
            LazSerial->setActive(!LazSerial->active());
        showPortState();
    });
}

void TfrmMain::btnComSetupClick()
{
    guarded([this] {
        const bool changed = runPortSetup(*LazSerial, this);
        // Abort in an error dialog shown over the Setup dialog ends the program at
        // once: the store must not follow. Otherwise it is stored also after Cancel:
        // the file then names the port in use, and the first use creates the file.
        if (abortRequested())
            return;
        // New settings close the port, and the wait for a lost device with it.
        if (changed)
            m_conversation.stopWaiting();
        settings::storePort(settings::filePath(), LazSerial->device());
    });
}

void TfrmMain::btnGetFWClick()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\?CV"))); });
}

void TfrmMain::btnInitEEPROMClick()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\E"))); });
}

void TfrmMain::btnSaveEEPROMClick()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\Q"))); });
}

void TfrmMain::btnSetQRAClick()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\G"), ui->leQRA->text())); });
}

void TfrmMain::Button3Click()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\A"), ui->leAz->text())); });
}

void TfrmMain::Button4Click()
{
    guarded([this] { SendCommand(commandLine(QStringLiteral("\\B"), ui->leEl->text())); });
}

void TfrmMain::btnSetUTCClick()
{
    guarded([this] {
        const QString offset = m_offset->text();
        const QDateTime now = QDateTime::currentDateTime();
        SendCommand(commandLine(QStringLiteral("\\O"), clockText(now.date(), now.time(), offset)));
    });
}

void TfrmMain::Button2Click()
{
    guarded([this] {
        if (!m_console)
            return;
        // A minimised console comes back: with no taskbar there is no other way to it.
        unminimise(m_console);
        placeConsole();
        bringForward(m_console);
        // A message box waiting over the console comes forward with it.
        if (QWidget *modal = QApplication::activeModalWidget();
            modal && modal->parentWidget() && modal->parentWidget()->window() == m_console) {
            modal->raise();
            modal->activateWindow();
        }
    });
}

// Beside the main window, and never larger than the free area of its screen.
void TfrmMain::placeConsole()
{
    if (!m_consoleWatched) {
        // Restored from minimised by whatever means, the console comes back where
        // "Debug" puts it: the window manager may put it back elsewhere.
        m_console->installEventFilter(this);
        m_consoleWatched = true;
    }
    const QRect mainFrame = frameGeometry();
    const QRect free = screenFor(mainFrame.center(), this)->availableGeometry();
    const QSize frame = frameSizeOf(m_console, this) - m_console->size();
    const QSize room = free.size() - frame;
    m_console->setMinimumSize(m_console->minimumSize().boundedTo(room));
    if (m_console->width() > room.width() || m_console->height() > room.height())
        m_console->resize(m_console->size().boundedTo(room));
    m_console->move(
        consolePlace(mainFrame, frameSizeOf(m_console, this), shownFrame(m_antenna), free));
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_console && event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized) &&
        !m_console->isMinimized()) {
        // Once the restore has run its course, which may move the window.
        QTimer::singleShot(0, this, [this] {
            if (m_console && m_console->isVisible() && !m_console->isMinimized())
                placeConsole();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once, at the first show: at its declared place where it is whole on the screen
    // there, else moved the least that makes it whole, title bar first.
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    const QRect place(DeclaredPosition, frameSizeOf(this, nullptr));
    move(wholeOn(place, screenFor(place.topLeft(), this)->availableGeometry()));
}

void TfrmMain::btnAntennaClick()
{
    guarded([this] {
        if (!m_antenna)
            return;
        unminimise(m_antenna);
        const QRect free = screenFor(frameGeometry().center(), this)->availableGeometry();
        m_antenna->move(antennaPlace(frameGeometry(), frameSizeOf(m_antenna, this),
                                     shownFrame(m_console), free));
        bringForward(m_antenna);
    });
}

void TfrmMain::Button1Click()
{
    close();
}

void TfrmMain::LazSerialConnectionLost(const QString &message)
{
    // A device that is waited for is told of in the log and the windows' state: the
    // station runs unattended, and a dialog would wait for a click.
    if (!m_conversation.waitingForDevice())
        reportErrorLater(message);
}
