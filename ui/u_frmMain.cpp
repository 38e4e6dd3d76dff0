#include "ui/u_frmMain.h"

#include "link/commandline.h"
#include "link/conversation.h"
#include "link/seriallink.h"
#include "link/settingsfile.h"
#include "ui/buildstamp.h"
#include "ui/errorguard.h"
#include "ui/portsetupdialog.h"
#include "ui_u_frmMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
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

// Where "Debug" puts the console (its frame's top left): level with the main window's
// top, at its right edge. Where the console would not be whole on the screen there,
// it moves the least distance that makes it so; a console larger than the screen
// keeps its title bar and left edge on it.
QPoint consolePlace(const QWidget *main, const QWidget *console)
{
    const QRect mainFrame = main->frameGeometry();
    QRect place(QPoint(mainFrame.left() + mainFrame.width(), mainFrame.top()),
                console->frameGeometry().size());
    // A console never shown has no frame yet: the main window's stands in for it.
    if (place.size() == console->size())
        place.setSize(console->size() + mainFrame.size() - main->size());
    const QScreen *screen = QGuiApplication::screenAt(place.topLeft());
    if (!screen)
        screen = main->screen();
    const QRect free = screen->availableGeometry();
    place.moveLeft(qMax(free.left(), qMin(place.left(), free.right() + 1 - place.width())));
    place.moveTop(qMax(free.top(), qMin(place.top(), free.bottom() + 1 - place.height())));
    return place.topLeft();
}

} // namespace

TfrmMain::TfrmMain(Conversation &conversation, QWidget *parent)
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
    move(DeclaredPosition);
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

    // The serial component is no widget and has no place in the layout file: its
    // events are bound here, in this one place. The conversation reads what it receives.
    connect(LazSerial, &SerialLink::connectionLost, this, &TfrmMain::LazSerialConnectionLost);
    // The caption follows the port, also when a failing device closes it.
    connect(LazSerial, &SerialLink::activeChanged, this, &TfrmMain::showPortState);
    // Told after the event: a modal dialog inside the port's notification would run a
    // nested event loop there.
    connect(&m_conversation, &Conversation::receiveFailed, this, &reportErrorLater);

    guarded([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

QString TfrmMain::GetBuildStamp() const
{
    return buildStamp();
}

void TfrmMain::FormCreate()
{
    ui->Label2->setText(QStringLiteral("Version: ") + GetBuildStamp());
    ui->Label2->adjustSize();
    LazSerial->setDevice(settings::loadPort(settings::filePath()));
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
    ui->btnOpen->setText(LazSerial->active() ? QStringLiteral("Close COM")
                                             : QStringLiteral("Open COM"));
}

void TfrmMain::btnOpenClick()
{
    guarded([this] {
        LazSerial->setActive(!LazSerial->active());
        showPortState();
    });
}

void TfrmMain::btnComSetupClick()
{
    guarded([this] {
        runPortSetup(*LazSerial, this);
        // Abort in an error dialog shown over the Setup dialog ends the program at
        // once: the store must not follow. Otherwise it is stored also after Cancel:
        // the file then names the port in use, and the first use creates the file.
        if (abortRequested())
            return;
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
        if (m_console->isMinimized())
            m_console->setWindowState(m_console->windowState() & ~Qt::WindowMinimized);
        m_console->move(consolePlace(this, m_console));
        m_console->show();
        m_console->raise();
        m_console->activateWindow();
    });
}

void TfrmMain::Button1Click()
{
    close();
}

void TfrmMain::LazSerialConnectionLost(const QString &message)
{
    reportErrorLater(message);
}
