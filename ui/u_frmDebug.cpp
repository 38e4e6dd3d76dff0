#include "ui/u_frmDebug.h"

#include "link/commandline.h"
#include "ui/catalogue.h"
#include "ui/errorguard.h"
#include "ui/forms.h"
#include "ui/u_frmMain.h"
#include "ui_u_frmDebug.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

using namespace pivotrix;

namespace {
constexpr QPoint DeclaredPosition{417, 118};
}

TfrmDebug::TfrmDebug(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmDebug>())
    , m_anchors(this)
{
    frmDebug = this;
    ui->setupUi(this);
    move(DeclaredPosition);

    {
        const QSignalBlocker quiet(ui->ComboBox1);
        ui->ComboBox1->addItems(commandCatalogue());
        ui->ComboBox1->setCurrentIndex(CatalogueStartRow);
    }

    m_anchors.set(ui->memCommands, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);
    const QList<QWidget *> bottomRow{ui->Button1, ui->Button2, ui->Edit1, ui->Button3,
                                     ui->ComboBox1};
    for (QWidget *w : bottomRow)
        m_anchors.set(w, Anchors::Right | Anchors::Bottom);

    // The main window, created first, logs what it sends and receives; here, and
    // only here, its lines are bound to the log.
    if (frmMain)
        connect(frmMain, &TfrmMain::linesLogged, this, &TfrmDebug::appendToLog);

    guarded([this] { FormCreate(); });
}

TfrmDebug::~TfrmDebug()
{
    if (frmDebug == this)
        frmDebug = nullptr;
}

void TfrmDebug::FormCreate()
{
    ui->memCommands->clear();
    ui->Edit1->clear();
}

void TfrmDebug::appendToLog(const QString &lines)
{
    ui->memCommands->appendLines(lines);
}

void TfrmDebug::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_anchors.apply();
}

void TfrmDebug::Button1Click()
{
    close();
}

void TfrmDebug::Button2Click()
{
    guarded([this] {
        frmMain->SendCommand(commandLine(QStringLiteral("\\D")));
        // Flipped only once the line went out, so flag and caption never disagree.
        DebugActive = !DebugActive;
        ui->Button2->setText(DebugActive ? QStringLiteral("Debug Off")
                                         : QStringLiteral("Debug On"));
    });
}

void TfrmDebug::Button3Click()
{
    guarded([this] {
        frmMain->SendCommand(ui->Edit1->text() + CommandTerminator);
        ui->Edit1->clear();
    });
}

void TfrmDebug::ComboBox1Change(const QString &text)
{
    ui->Edit1->setText(extractCommand(text));
}

void TfrmDebug::memCommandsMouseDown(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    guarded([this] {
        const QString text = ui->memCommands->toPlainText();
        if (text.isEmpty()) {
            QMessageBox::information(this, windowTitle(),
                                     QStringLiteral("The log is empty: nothing was copied to "
                                                    "the clipboard."));
            return;
        }
        ui->memCommands->selectAll();
        QGuiApplication::clipboard()->setText(text);
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("All information copied to clipboard!"));
    });
}
