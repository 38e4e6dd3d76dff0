#include "ui/u_frmMain.h"

#include "link/commandline.h"
#include "link/conversation.h"
#include "link/seriallink.h"
#include "link/settingsfile.h"
#include "ui/buildstamp.h"
#include "ui/errorguard.h"
#include "ui/portsetupdialog.h"
#include "ui_u_frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <iterator>

using namespace pivotrix;

namespace {
constexpr QPoint DeclaredPosition{336, 127};
constexpr int LabelGap = 3;
constexpr int FrameClearance = 2; // keeps a label off its group box's frame line
constexpr qreal SmallestPointSize = 6;

struct LabelledField
{
    QLabel *label;
    QWidget *field;
};

bool fitsLeftOf(const LabelledField &l)
{
    return FrameClearance + l.label->sizeHint().width() + LabelGap <= l.field->x();
}

// A step smaller, or false when the font is as small as it may get.
bool shrink(QFont &font)
{
    if (font.pointSizeF() > 0) {
        if (font.pointSizeF() - 0.5 < SmallestPointSize)
            return false;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    } else {
        if (font.pixelSize() <= 8)
            return false;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return true;
}

// A label sized to its text, LabelGap left of its field and centred on it.
void placeLabel(const LabelledField &l)
{
    l.label->adjustSize();
    l.label->move(l.field->x() - LabelGap - l.label->width(),
                  l.field->y() + (l.field->height() - l.label->height()) / 2);
}

// The computer's own offset to UTC today, daylight saving included, in whole hours: a
// zone half an hour off a whole hour is rounded toward zero (+5:30 gives 5), one
// three quarters off to the next hour (+5:45 gives 6).
int ownWholeHourOffset()
{
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    const int hours = seconds / 3600;
    const int rest = seconds % 3600;
    return qAbs(rest) > 1800 ? hours + (rest > 0 ? 1 : -1) : hours;
}

// The offset field starts at the computer's own offset, selected in the list where
// the list has it: then "Set time (UTC)" is right without a change.
void showOwnOffset(QComboBox *box)
{
    const QString own = QString::number(ownWholeHourOffset());
    const int row = box->findText(own);
    if (row >= 0)
        box->setCurrentIndex(row);
    else
        box->setEditText(own);
}

// The offset field shows each of its values whole, the sign included: read as "10",
// a "-10" sets the controller's clock 20 hours wrong. Where the declared width leaves
// too little room beside the arrow, the field grows to the right by the least that
// does.
void fitOffsetField(QComboBox *box)
{
    const QFontMetrics metrics(box->lineEdit()->font());
    int widest = 0;
    for (int row = 0; row < box->count(); ++row)
        widest = qMax(widest, metrics.horizontalAdvance(box->itemText(row)));
    // A line edit keeps 2 px of margin on each side of its text and a pixel for the caret.
    const int needed = widest + 2 * 2 + 1;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const int field =
        box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    const QMargins text = box->lineEdit()->textMargins();
    const int shortBy = needed + text.left() + text.right() - field;
    if (shortBy > 0)
        box->resize(box->width() + shortBy, box->height());
}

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

// The place nearest to the one wanted where a frame is whole within the free area; one
// larger than the free area keeps its title bar and left edge on it.
QPoint wholeOn(QRect place, const QRect &free)
{
    place.moveLeft(qMax(free.left(), qMin(place.left(), free.right() + 1 - place.width())));
    place.moveTop(qMax(free.top(), qMin(place.top(), free.bottom() + 1 - place.height())));
    return place.topLeft();
}

const QScreen *screenFor(const QPoint &at, const QWidget *fallback)
{
    const QScreen *screen = QGuiApplication::screenAt(at);
    return screen ? screen : fallback->screen();
}

// Where "Debug" puts the console (its frame's top left): level with the main window's
// top, at its right edge. Where the console would stick out of the screen there, but
// would be whole left of the main window, it goes there: it never covers the main
// window while there is room beside it. Otherwise it moves the least distance that
// makes it whole.
QPoint consolePlace(const QWidget *main, const QWidget *console, const QRect &free)
{
    const QRect mainFrame = main->frameGeometry();
    QRect place(QPoint(mainFrame.left() + mainFrame.width(), mainFrame.top()),
                frameSizeOf(console, main));
    if (place.right() > free.right() && mainFrame.left() - place.width() >= free.left())
        place.moveLeft(mainFrame.left() - place.width());
    return wholeOn(place, free);
}

// Where "Antenna" puts its window: where it covers neither the main window nor a shown
// console (left of the main window, else right of the console, else right of the main
// window), whole within the free area.
QPoint antennaPlace(const QWidget *main, const QWidget *antenna, const QWidget *console,
                    const QRect &free)
{
    const QRect mainFrame = main->frameGeometry();
    const QSize size = frameSizeOf(antenna, main);
    QList<QRect> places{QRect(QPoint(mainFrame.left() - size.width(), mainFrame.top()), size)};
    if (console && console->isVisible())
        places << QRect(QPoint(console->frameGeometry().right() + 1, mainFrame.top()), size);
    places << QRect(QPoint(mainFrame.right() + 1, mainFrame.top()), size);
    for (const QRect &p : std::as_const(places))
        if (free.contains(p))
            return p.topLeft();
    return wholeOn(places.last(), free);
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
    // The layout was designed for a narrower font than Linux desktops tend to give:
    // the fields keep their declared places, and while a label does not fit left of
    // its field the window's font gets a step smaller.
    const LabelledField labelled[] = {{ui->lblQRA, ui->leQRA},
                                      {ui->lblAz, ui->leAz},
                                      {ui->lblEl, ui->leEl},
                                      {ui->Label1, ui->ComboBox1}};
    QFont smaller = font();
    while (!std::all_of(std::begin(labelled), std::end(labelled), fitsLeftOf) && shrink(smaller))
        setFont(smaller);
    for (const LabelledField &l : labelled)
        placeLabel(l);
    showOwnOffset(ui->ComboBox1);
    fitOffsetField(ui->ComboBox1);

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
        const QDateTime now = QDateTime::currentDateTime();
        SendCommand(commandLine(QStringLiteral("\\O"),
                                clockText(now.date(), now.time(), ui->ComboBox1->currentText())));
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
    m_console->move(consolePlace(this, m_console, free));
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
        m_antenna->move(antennaPlace(this, m_antenna, m_console, free));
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
