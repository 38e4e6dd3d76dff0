#include "ui/u_frmDebug.h"

#include "link/commandline.h"
#include "link/conversation.h"
#include "ui/catalogue.h"
#include "ui/errorguard.h"
#include "ui_u_frmDebug.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>

using namespace pivotrix;

namespace {
constexpr QPoint DeclaredPosition{417, 118};
constexpr int TabStopChars = 8;
constexpr int LeastLogLines = 3;

// Whether every glyph of the font takes one width. Judged by the advances: some
// fonts built for columns (Noto Sans Mono) do not declare themselves fixed-pitch.
bool isFixedPitch(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal m = metrics.horizontalAdvance(u'M');
    for (QChar c : QStringLiteral("i.- W[\\"))
        if (!qFuzzyCompare(metrics.horizontalAdvance(c), m))
            return false;
    return true;
}

// The system's fixed-pitch font at the size of the given one; where the system's
// choice is not fixed-pitch after all, the first family asked for columns that is.
QFont fixedPitch(const QFont &like)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (like.pointSizeF() > 0)
        fixed.setPointSizeF(like.pointSizeF());
    else
        fixed.setPixelSize(like.pixelSize());
    if (isFixedPitch(fixed))
        return fixed;
    for (const QString &family : {QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"),
                                  QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                                  QStringLiteral("Courier")}) {
        QFont other = fixed;
        other.setFamilies({family});
        other.setStyleHint(QFont::TypeWriter);
        other.setFixedPitch(true);
        if (isFixedPitch(other))
            return other;
    }
    return fixed;
}
} // namespace

TfrmDebug::TfrmDebug(Conversation &conversation, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmDebug>())
    , m_conversation(conversation)
    , m_anchors(this)
{
    ui->setupUi(this);
    move(DeclaredPosition);

    // What the operator types stays as typed: Enter never swaps it for a row that
    // differs only in case.
    ui->ComboBox1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    {
        const QSignalBlocker quiet(ui->ComboBox1);
        ui->ComboBox1->addItems(commandCatalogue());
        ui->ComboBox1->setCurrentIndex(CatalogueStartRow);
    }

    // The debug dump is tab-separated and the catalogue's rows are padded into a
    // column: both line up only in a fixed-pitch font, with tab stops every 8 characters.
    const QFont fixed = fixedPitch(font());
    ui->memCommands->setFont(fixed);
    ui->memCommands->setTabStopDistance(TabStopChars *
                                        QFontMetricsF(fixed).horizontalAdvance(u' '));
    QAbstractItemView *list = ui->ComboBox1->view();
    list->setFont(fixed);
    // The list's delegate paints each row in the combo's own font unless the row names
    // one: every row names the fixed-pitch font.
    for (int row = 0; row < ui->ComboBox1->count(); ++row)
        ui->ComboBox1->setItemData(row, fixed, Qt::FontRole);
    // The open list shows whole rows, as far as the screen allows.
    list->setMinimumWidth(qMin(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                                   list->verticalScrollBar()->sizeHint().width(),
                               screen()->availableGeometry().width()));

    m_anchors.set(ui->memCommands, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);
    const QList<QWidget *> bottomRow{ui->Button1, ui->Button2,   ui->Edit1,
                                     ui->Button3, ui->ComboBox1, ui->chkTrackers};
    for (QWidget *w : bottomRow)
        m_anchors.set(w, Anchors::Right | Anchors::Bottom);
    // The bottom rows move with the lower right corner, and the leftmost of them stands
    // at the left margin at the declared width: narrower, they would leave the window.
    // Lower, the log gives up its height down to a few lines.
    const int leastLog = LeastLogLines * ui->memCommands->fontMetrics().lineSpacing() +
                         2 * ui->memCommands->frameWidth() +
                         2 * int(ui->memCommands->document()->documentMargin());
    setMinimumSize(width(), height() - ui->memCommands->height() + leastLog);

    guarded([this] { FormCreate(); });
}

TfrmDebug::~TfrmDebug() = default;

LogMemo &TfrmDebug::log() const
{
    return *ui->memCommands;
}

void TfrmDebug::FormCreate()
{
    ui->memCommands->clear();
    ui->Edit1->clear();
}

bool TfrmDebug::showsTrackers() const
{
    return ui->chkTrackers->isChecked();
}

void TfrmDebug::recordStarted(const QString &path)
{
    ui->memCommands->setEarlierLinesPlace(path, ++m_recordsStarted > 1);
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
        m_conversation.send(commandLine(QStringLiteral("\\D")));
        // Flipped only once the line went out, so flag and caption never disagree.
        DebugActive = !DebugActive;
        ui->Button2->setText(DebugActive ? QStringLiteral("Debug Off")
                                         : QStringLiteral("Debug On"));
    });
}

void TfrmDebug::Button3Click()
{
    guarded([this] {
        m_conversation.send(ui->Edit1->text() + CommandTerminator);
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
        // The log is copied without selecting it: a selection left behind would be
        // replaced whole by the next key typed, with no undo.
        const QString text = ui->memCommands->toPlainText();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        const QString message =
            text.isEmpty()
                ? QStringLiteral("The log is empty: nothing was copied to the clipboard.")
                : QStringLiteral("All information copied to clipboard!");
        // Told once the press has been handled: a modal box here would run its event
        // loop inside the log's mouse handler while replies keep arriving.
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                guarded([&] {
                    // Modal to the console alone: minimised with it, it blocks nothing else.
                    QMessageBox box(QMessageBox::Information, windowTitle(), message,
                                    QMessageBox::Ok, this);
                    box.setWindowModality(Qt::WindowModal);
                    box.exec();
                });
            },
            Qt::QueuedConnection);
    });
}

void TfrmDebug::actSaveLogExecute()
{
    guarded([this] {
        const QString suggested = QDir::home().filePath(QDateTime::currentDateTime().toString(
            QStringLiteral("'pivotrix-log-'yyyy-MM-dd-HHmm'.txt'")));
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save the log"), suggested);
        if (path.isEmpty())
            return;
        // Replaced whole or not at all: a full disk never leaves half a log in the file.
        QSaveFile file(path);
        const QByteArray text = ui->memCommands->toPlainText().toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            fail(QStringLiteral("Unable to create file \"%1\"\n\nThe log was not saved: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString()));
    });
}
