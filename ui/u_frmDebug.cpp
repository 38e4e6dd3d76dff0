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
#include <QKeyEvent>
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
    // Each character of a line as it came, and no shaping pass over the Latin lines a
    // controller sends: in a trickle that pass was a tenth of the program's work.
    // Scripts that need shaping to be legible still get it.
    QFont logFont = fixed;
    logFont.setStyleStrategy(QFont::PreferNoShaping);
    ui->memCommands->setFont(logFont);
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

    ui->Edit1->installEventFilter(this);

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
    // The caption follows once the line went out, as for a "\D" typed.
    guarded([this] { m_conversation.send(commandLine(QStringLiteral("\\D"))); });
}

void TfrmDebug::debugLineSent(const QString &line)
{
    if (DebugActive.sent(line))
        showDebugState();
}

void TfrmDebug::debugLinesReceived(const QString &lines)
{
    // Each ended by '\n'; an empty one (the controller's reply to "\D") counts too.
    QStringView rest(lines);
    if (rest.endsWith(u'\n'))
        rest.chop(1);
    bool changed = false;
    for (QStringView line : rest.split(u'\n'))
        changed = DebugActive.received(line) || changed;
    if (changed)
        showDebugState();
}

void TfrmDebug::debugPortClosed()
{
    DebugActive.clear();
    showDebugState();
}

void TfrmDebug::showDebugState()
{
    ui->Button2->setText(DebugActive.active() ? QStringLiteral("Debug Off")
                                              : QStringLiteral("Debug On"));
}

void TfrmDebug::Button3Click()
{
    guarded([this] {
        const QString command = ui->Edit1->text();
        m_conversation.send(command + CommandTerminator);
        if (m_sent.isEmpty() || m_sent.constLast() != command)
            m_sent << command;
        m_sentAt = m_sent.size();
        m_draft.clear();
        ui->Edit1->clear();
    });
}

bool TfrmDebug::eventFilter(QObject *watched, QEvent *event)
{
    // Up and Down in the entry walk the commands sent, as a shell does.
    if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            if (m_sentAt == m_sent.size())
                m_draft = ui->Edit1->text();
            m_sentAt = qBound<qsizetype>(0, m_sentAt + (key == Qt::Key_Up ? -1 : 1), m_sent.size());
            ui->Edit1->setText(m_sentAt < m_sent.size() ? m_sent.at(m_sentAt) : m_draft);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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

void TfrmDebug::setNoteKeeper(std::function<bool(const QString &)> keeper)
{
    ui->memCommands->setNoteKeeper(std::move(keeper));
}

bool TfrmDebug::keepNotes()
{
    return ui->memCommands->keepNotes();
}

bool TfrmDebug::mayLeave()
{
    if (keepNotes())
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Notes typed into the log are in no session record and no "
                                   "saved file: leaving now loses them."),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(
        QStringLiteral("Save the log with the notes to a file, leave without them, or stay."));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return saveLog();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TfrmDebug::actSaveLogExecute()
{
    saveLog();
}

// True when the log went to a file.
bool TfrmDebug::saveLog()
{
    bool saved = false;
    guarded([this, &saved] {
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
        ui->memCommands->markNotesKept();
        saved = true;
    });
    return saved;
}
