#include "ui/logmemo.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pivotrix {
namespace {

// What a line of the log is, kept as its block's user state. A fresh block (-1) is
// the operator's: a note being typed, or the empty last line.
constexpr int NoteLine = 0;
constexpr int LoggedLine = 1;
constexpr int KeptNote = 2;
// How many undo steps the notes keep.
constexpr std::size_t UndoDepth = 200;

bool isLogged(const QTextBlock &block)
{
    return block.userState() == LoggedLine;
}

QString plain(QString text)
{
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace

namespace {

// The log's scroll bar moves by a fraction of a pixel for each line that arrives, if at
// all, and a scroll bar paints itself again at every change of its range or value. This
// one paints again only when what it shows changes: where its slider is, and whether it
// stands at either end; when only the slider moved, only where it was and is. While the
// log is short, its slider shrinks with every line, and a paint of the bar (the style's
// gradients, which the raster engine fills with its thread pool when they are tall)
// cost a trickle a third of its CPU: changes that arriving lines make are measured and
// painted together, at most once a LogMemo::ScrollBarPace; the places the slider took
// in between are never painted, so they are not measured either. A batch of lines that
// ends once most of the pace has passed shows the change itself, painted in the same
// pass as its lines: the pace's timer, a wake-up and a paint of its own, is left for a
// change no later batch comes to carry.
// What the operator does with the bar is painted at once.
class LogScrollBar : public QScrollBar
{
public:
    explicit LogScrollBar(Qt::Orientation orientation, QWidget *parent)
        : QScrollBar(orientation, parent)
    {
        m_pace.setSingleShot(true);
        m_pace.setInterval(LogMemo::ScrollBarPace);
        connect(&m_pace, &QTimer::timeout, this, [this] { showChange(SliderValueChange); });
    }

    // Lines are going in (calls nest): what they change waits for the pace, and the end
    // of the outermost call shows it once most of the pace has passed.
    void linesGoIn() { ++m_linesGoingIn; }
    void linesWentIn()
    {
        if (--m_linesGoingIn == 0 && m_pace.isActive() &&
            m_pace.remainingTimeAsDuration() <= LogMemo::ScrollBarPace - CarryAfter)
            showChange(SliderValueChange);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (isVisible() && m_linesGoingIn > 0 && !isSliderDown() &&
            change != SliderOrientationChange) {
            if (!m_pace.isActive())
                m_pace.start();
            return;
        }
        showChange(change);
    }

private:
    void showChange(SliderChange change)
    {
        m_pace.stop();
        if (!isVisible()) {
            // Shown, it is painted whole; measuring the slider of a hidden bar for every
            // line cost a hidden log a twentieth of its time.
            m_shown = {};
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, this);
        const Shown now{slider, value() == minimum(), value() == maximum()};
        if (change != SliderOrientationChange && now == m_shown)
            return;
        const Shown was = std::exchange(m_shown, now);
        QRect changed = rect();
        if (change != SliderOrientationChange && was.atMinimum == now.atMinimum &&
            was.atMaximum == now.atMaximum && !was.slider.isEmpty() && !now.slider.isEmpty()) {
            // A style may draw a frame or shadow a pixel or two around the slider.
            changed = was.slider.united(now.slider).adjusted(-2, -2, 2, 2);
        }
        update(changed);
    }

    struct Shown
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Shown &o) const
        {
            return slider == o.slider && atMinimum == o.atMinimum && atMaximum == o.atMaximum;
        }
    };
    // How long a change waits before the end of a batch of lines may show it.
    static constexpr std::chrono::milliseconds CarryAfter = LogMemo::ScrollBarPace * 3 / 5;
    Shown m_shown;
    int m_linesGoingIn = 0;
    QTimer m_pace;
};

// The log's scroll bar, told that lines are going in for as long as this lives.
class LinesGoingIn
{
public:
    explicit LinesGoingIn(QAbstractScrollArea *log)
        : m_bar(dynamic_cast<LogScrollBar *>(log->verticalScrollBar()))
    {
        if (m_bar)
            m_bar->linesGoIn();
    }
    ~LinesGoingIn()
    {
        if (m_bar)
            m_bar->linesWentIn();
    }
    LinesGoingIn(const LinesGoingIn &) = delete;
    LinesGoingIn &operator=(const LinesGoingIn &) = delete;

private:
    LogScrollBar *m_bar;
};

} // namespace

LogMemo::LogMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical, this));
    measureLines();
    // The scroll area lays its children out again after every change of the bar's range,
    // in an event of its own: for every batch of lines, a twentieth of what a hidden log
    // costs. Only a bar that comes or goes changes that layout, so the log asks for it
    // then alone. Should this Qt name the call otherwise, its own connection stays.
    QScrollBar *bar = verticalScrollBar();
    if (metaObject()->indexOfSlot("_q_showOrHideScrollBars()") >= 0 &&
        disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars()))) {
        m_barNeeded = bar->minimum() < bar->maximum();
        connect(bar, &QScrollBar::rangeChanged, this, [this](int min, int max) {
            const bool needed = min < max;
            if (needed == m_barNeeded)
                return;
            m_barNeeded = needed;
            QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });
    }
    // Qt's own editing would reach every line: the log edits the notes itself (key
    // presses, input methods), and nothing else edits at all (middle-click paste,
    // drops).
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void keepHeapPagesForTheLog()
{
#ifdef __GLIBC__
    // Blocks up to the largest mmap threshold the library takes (32 MiB on 64-bit
    // systems) come from the heap, and the heap gives back to the system only what
    // lies free above 256 MiB at its top: resident memory stays at its high-water mark,
    // which the log's bound keeps low (about 70 MiB after a week of the dump).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

int maxLogLines(std::optional<int> setting)
{
    return setting ? std::max(*setting, LogMemo::LeastMaxLines) : LogMemo::DefaultMaxLines;
}

void LogMemo::setMaxLines(int lines)
{
    m_maxLines = std::max(lines, 1);
    trim();
}

void LogMemo::setEarlierLinesPlace(const QString &recordPath, bool olderRecords)
{
    m_recordPath = recordPath;
    m_olderRecords = olderRecords;
}

QString LogMemo::earlierLinesNote() const
{
    if (m_recordPath.isEmpty())
        return QStringLiteral("Earlier lines were dropped: the log keeps the newest %1 lines.")
            .arg(m_maxLines);
    return m_olderRecords
               ? QStringLiteral("Earlier lines are in the session record %1 and those before it.")
                     .arg(QDir::toNativeSeparators(m_recordPath))
               : QStringLiteral("Earlier lines are in the session record %1.")
                     .arg(QDir::toNativeSeparators(m_recordPath));
}

// Past the bound, the oldest lines leave, a fiftieth of the bound (or a batch) at
// once, in one edit of their own (an edit that also touched the end would have the
// layout look at every line between), and the first line says where they can be
// read. The caret, selection and view stay on their text; a note being typed at the
// end stays.
void LogMemo::trim()
{
    QTextDocument *doc = document();
    const int header = m_trimmed ? 1 : 0;
    const bool emptyLast = doc->lastBlock().length() <= 1;
    const int lines = doc->blockCount() - header - (emptyLast ? 1 : 0);
    if (lines <= m_maxLines || m_batchDepth > 0)
        return;
    const int keep = std::max(m_maxLines - std::max(m_maxLines / TrimDivisor, 1), 0);
    // A note being typed on the last line never leaves.
    const int leaving = std::min(lines - keep, doc->blockCount() - header - 1);
    const QTextBlock firstKept = doc->findBlockByNumber(header + leaving);
    // A note leaves only once it is kept elsewhere, as far as anything keeps it.
    for (QTextBlock b = doc->findBlockByNumber(header); b.isValid() && b != firstKept; b = b.next())
        keepNote(b);
    const int removedChars = firstKept.position();
    const int removedBlocks = header + leaving;

    const QScrollBar *bar = verticalScrollBar();
    const QTextBlock top = firstVisibleBlock();
    const int topBlock = top.isValid() ? top.blockNumber() : 0;
    const int topOffset = top.isValid() ? bar->value() - top.firstLineNumber() : 0;

    const QString note = earlierLinesNote() + u'\n';
    const int firstKind = firstKept.userState();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(removedChars, QTextCursor::KeepAnchor);
    cursor.insertText(note); // replaces the selection
    cursor.endEditBlock();
    doc->firstBlock().setUserState(LoggedLine);
    doc->firstBlock().next().setUserState(firstKind);
    m_trimmed = true;

    // The operator's caret and selection move with their text by themselves.
    // Blocks below the ones that left move up by as many, less the note's line.
    const int blockShift = removedBlocks - 1;
    const QTextBlock newTop = doc->findBlockByNumber(std::max(topBlock - blockShift, 0));
    verticalScrollBar()->setValue(newTop.firstLineNumber() +
                                  (topBlock > blockShift ? topOffset : 0));

    std::vector<std::pair<int, int>> shown;
    int shownCount = 0;
    for (auto [first, last] : m_shown) {
        if (last - blockShift < 1)
            continue;
        shown.emplace_back(std::max(first - blockShift, 1), last - blockShift);
        shownCount += shown.back().second - shown.back().first + 1;
    }
    m_shown = std::move(shown);
    m_shownCount = shownCount;
}

void LogMemo::appendLines(const QString &text)
{
    if (text.isEmpty())
        return;
    const LinesGoingIn going(this);
    // Whether the log follows is decided before the first lines of a batch go in, from
    // the view the operator left: scrolled back or holding a selection, the operator is
    // reading or copying, and arriving lines must not take that away.
    const bool first = m_batchDepth == 0 || !m_batchAppended;
    if (m_batchDepth > 0 && m_batch.isNull()) {
        m_batch = QTextCursor(document());
        m_batch.beginEditBlock();
    }
    if (first) {
        m_follow = m_followWhenShown || (!textCursor().hasSelection() && endInView());
        m_held = {};
        m_heldScroll = verticalScrollBar()->value();
    }
    // Plain numbers: a cursor would move along with the insert.
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    // Each line is stored with its '\n', so the log ends in an empty last line where
    // the caret waits and the next batch goes. Only the last line is looked at.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int end = cursor.position();
    const int lines = int(text.count(u'\n'));
    bool atEnd = true;
    // A note being typed on the last line: the lines go above it, and it stays last and
    // whole. A logged last line (the operator deleted the break after it) gets a break
    // first, so that it stays as it was and the new ones stand on their own.
    const bool noteLast = cursor.block().length() > 1 && !isLogged(cursor.block());
    const bool breakFirst = cursor.block().length() > 1 && !noteLast;
    if (noteLast)
        cursor.movePosition(QTextCursor::StartOfBlock);
    if (first || m_changedFrom < 0)
        m_changedFrom = cursor.position();
    const int firstBlock = cursor.blockNumber() + (breakFirst ? 1 : 0);
    const int noteKind = cursor.block().userState();
    {
        // Outside a batch the layout takes the lines at once (see repaintChanged());
        // inside one, at its end.
        std::optional<QuietLayout> quiet;
        if (m_batchDepth == 0)
            quiet.emplace(this);
        cursor.insertText(breakFirst ? u'\n' + text : text);
        atEnd = !noteLast;
    }
    markLogged(firstBlock, lines);
    keepShapes(firstBlock, lines);
    if (noteLast)
        document()->findBlockByNumber(firstBlock + lines).setUserState(noteKind);
    // The operator's caret and selection stay on the text they were on: one that
    // ended at the old end would otherwise stretch over the new lines.
    if (first && !m_follow && atEnd && (anchor == end || position == end))
        m_held = {anchor, position};
    if (m_batchDepth > 0) {
        // Caret and view wait for the batch's end: until its edit is done, the
        // document's layout has not seen the new lines, and placing a caret among
        // them then reads layouts that no longer match their text.
        m_batchAppended = true;
        return;
    }
    afterAppend();
    repaintChanged();
}

// The caret and the view once lines have gone in: to the end with them, or where the
// operator left them.
void LogMemo::afterAppend()
{
    if (m_follow) {
        trim();
        // A hidden log has no view to follow: placing the caret would lay out every
        // line as it comes. It goes to the end when the log is shown.
        if (isVisible())
            followEnd();
        else
            m_followWhenShown = true;
        return;
    }
    if (m_held.anchor >= 0) {
        QTextCursor kept(document());
        kept.setPosition(m_held.anchor);
        kept.setPosition(m_held.position, QTextCursor::KeepAnchor);
        setTextCursor(kept);
        m_held = {};
    }
    verticalScrollBar()->setValue(m_heldScroll);
    trim();
}

void LogMemo::beginBatch()
{
    // The edit itself begins with the batch's first lines: most receive events of a
    // trickle end no line.
    if (m_batchDepth++ == 0)
        m_batchFromBlocks = document()->blockCount();
}

void LogMemo::endBatch()
{
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    const LinesGoingIn going(this);
    // A batch of more than a screenful repaints the whole view anyway, and one that
    // passes the layout's requests by lays out lines a flood passes by.
    if (m_batch.isNull()) {
        // Nothing went in.
    } else if (m_batchAppended && document()->blockCount() - m_batchFromBlocks <= linesInView()) {
        // The layout sees the batch's lines here.
        const QuietLayout quiet(this);
        m_batch.endEditBlock();
    } else {
        m_changedFrom = -1;
        m_batch.endEditBlock();
    }
    m_batch = QTextCursor();
    if (std::exchange(m_batchAppended, false)) {
        afterAppend();
        repaintChanged();
    } else {
        trim();
    }
}

// The document's layout asks for the whole view to be painted again whenever the
// number of lines changes, though lines that go in at the end change nothing above
// them: with lines arriving one by one, that repainted every line on screen for each
// new one, most of the console's cost. While lines go in, the layout's requests are
// held back; afterwards the scroll bars learn the new size, and only what lies below
// the place they went in (after the view has followed them) is painted again.
LogMemo::QuietLayout::QuietLayout(LogMemo *memo)
    : m_blocker(memo->document()->documentLayout())
    , m_layout(memo->document()->documentLayout())
{}

LogMemo::QuietLayout::~QuietLayout()
{
    m_blocker.unblock();
    emit m_layout->documentSizeChanged(m_layout->documentSize());
}

void LogMemo::repaintChanged()
{
    const int from = std::exchange(m_changedFrom, -1);
    if (from < 0 || !isVisible())
        return;
    // Only lines on screen are measured: measuring one lays it out.
    const QRect view = viewport()->rect();
    const int block = document()->findBlock(from).blockNumber();
    // A view that has just followed the end shows the last line: finding the line at
    // its bottom would measure every line on screen once more.
    if (!viewAsFollowed() && block > cursorForPosition(QPoint(0, view.height() - 1)).blockNumber())
        return; // below the view, which stayed where the operator left it
    int top = 0;
    if (block >= firstVisibleBlock().blockNumber())
        top = int(blockBoundingGeometry(document()->findBlockByNumber(block))
                      .translated(contentOffset())
                      .top());
    viewport()->update(QRect(0, std::max(top, 0), view.width(), view.height()));
}

// The lines of the log's font the view has room for.
int LogMemo::linesInView() const
{
    return viewport()->height() / m_lineSpacing;
}

void LogMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        measureLines();
}

// Asked twice a batch, the font's metrics cost about as much as putting its lines in.
// They are measured again at a change of the font or of the size (a window moved to a
// screen of another scale); a figure out of date would only change which way a batch
// goes in.
void LogMemo::measureLines()
{
    m_lineSpacing = std::max(fontMetrics().lineSpacing(), 1);
}

LogMemo::Followed LogMemo::followedNow() const
{
    return {verticalScrollBar()->value(), document()->characterCount(), viewport()->height()};
}

// The view is where followEnd() left it, with nothing changed since: it shows the end.
bool LogMemo::viewAsFollowed() const
{
    return m_followed == followedNow();
}

// Whether the view shows the log's last line, where the next lines go.
bool LogMemo::endInView() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->value() >= bar->maximum())
        return true;
    // Where the view followed the end to, with nothing changed since: measuring the end
    // again would lay out the last line once more for every batch.
    if (viewAsFollowed())
        return true;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    return viewport()->rect().intersects(cursorRect(end));
}

// The caret to the end of the log, and the view with it.
void LogMemo::followEnd()
{
    // More than a page away, straight to the last page: scrolling there from the old
    // view would lay out the lines in between, lines nobody sees. A line or a few
    // scroll as usual, which repaints only what moved in.
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() - bar->value() > bar->pageStep()) {
        viewport()->setUpdatesEnabled(false);
        bar->setValue(bar->maximum());
        viewport()->setUpdatesEnabled(true);
    }
    // A caret at the end moved along with the lines that went in there; placing it
    // again costs a line as much as scrolling to it.
    const QTextCursor now = textCursor();
    if (now.hasSelection() || !now.atEnd()) {
        QTextCursor caret(document());
        caret.movePosition(QTextCursor::End);
        setTextCursor(caret);
    }
    ensureCursorVisible();
    m_followed = followedNow();
}

QMimeData *LogMemo::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    // The document ends its lines with paragraph separators; a clipboard wants '\n'.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void LogMemo::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button());
    // The right button belongs to the copy of the whole log, not to the caret.
    if (event->button() == Qt::RightButton)
        event->accept();
    else
        QPlainTextEdit::mousePressEvent(event);
}

void LogMemo::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (std::exchange(m_followWhenShown, false))
        followEnd();
}

void LogMemo::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    noteShownLines();
}

// A line keeps the layout it got for being shown (several hundred bytes) for as long
// as the log lives; a line that arrives alone is shown at once, so over hours of
// trickling input the layouts would outweigh the text. The lines painted are noted
// here, and from time to time given back their layouts.
void LogMemo::noteShownLines()
{
    const QTextBlock top = firstVisibleBlock();
    if (!top.isValid())
        return;
    const int first = top.blockNumber();
    const int last = viewAsFollowed()
                         ? document()->blockCount() - 1
                         : cursorForPosition(QPoint(0, viewport()->height() - 1)).blockNumber();
    if (last < first)
        return;
    if (!m_shown.empty() && first <= m_shown.back().second + 1 &&
        last >= m_shown.back().first - 1) {
        auto &run = m_shown.back();
        m_shownCount -= run.second - run.first + 1;
        run = {std::min(run.first, first), std::max(run.second, last)};
        m_shownCount += run.second - run.first + 1;
    } else {
        // A screenful shown on its own, as a flood passes by, keeps its layouts: putting
        // scattered screens back in costs a flood more time than their memory is worth.
        if (!m_shown.empty() && m_shown.back().second - m_shown.back().first + 1 < MinReleasedRun) {
            m_shownCount -= m_shown.back().second - m_shown.back().first + 1;
            m_shown.pop_back();
        }
        m_shown.emplace_back(first, last);
        m_shownCount += last - first + 1;
    }
    // Not while painting: the document must not change under the paint.
    if (m_shownCount >= ReleaseAfterShownLines && !m_releaseQueued) {
        m_releaseQueued = true;
        QMetaObject::invokeMethod(this, &LogMemo::releaseLayouts, Qt::QueuedConnection);
    }
}

// Text put in afresh has no layout until it is shown again, so the lines noted are
// taken out and put back unchanged, the lines on screen and the last ones excepted.
// The operator's caret, selection and view stay where they were.
void LogMemo::releaseLayouts()
{
    m_releaseQueued = false;
    QTextDocument *doc = document();
    const int keepFrom =
        std::min(doc->blockCount() - KeepLaidOutLines, firstVisibleBlock().blockNumber());
    std::vector<std::pair<int, int>> left;
    int leftCount = 0;
    const auto keep = [&left, &leftCount](int first, int last) {
        left.emplace_back(first, last);
        leftCount += last - first + 1;
    };
    const QTextCursor operatorCursor = textCursor();
    const int anchor = operatorCursor.anchor();
    const int position = operatorCursor.position();
    // The view is kept by its line: a line put in afresh counts as one screen line
    // until it is laid out again, so a wrapped one above the view would shift it.
    const bool endShown = endInView();
    const QTextBlock top = firstVisibleBlock();
    const int topBlock = top.isValid() ? top.blockNumber() : 0;
    const int topOffset = top.isValid() ? verticalScrollBar()->value() - top.firstLineNumber() : 0;
    QTextCursor cursor(doc);
    int runsDone = 0;
    bool more = false;
    for (auto [first, last] : m_shown) {
        // A flood leaves many short runs: a few at a time, so that no event takes long.
        if (runsDone == RunsPerRelease) {
            keep(first, last);
            more = more || last < keepFrom;
            continue;
        }
        if (last >= keepFrom) {
            keep(std::max(first, keepFrom), last);
            last = keepFrom - 1;
        }
        // From the break before the first line, so that the first line is new too.
        const QTextBlock from = doc->findBlockByNumber(std::max(first, 1));
        const QTextBlock to = doc->findBlockByNumber(last);
        if (!from.isValid() || !to.isValid() || from.blockNumber() > to.blockNumber())
            continue;
        cursor.setPosition(from.position() - 1);
        cursor.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
        // One edit per run: the document's layout looks at every line between the
        // first and the last change of an edit, and in a flood the runs lie far apart.
        const QString text = cursor.selectedText();
        // Text put in afresh forgets what its lines were.
        std::vector<int> kinds;
        for (QTextBlock b = from.previous(); b.isValid() && b.blockNumber() <= last; b = b.next())
            kinds.push_back(b.userState());
        const int firstKind = from.blockNumber() - 1;
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertText(text);
        cursor.endEditBlock();
        QTextBlock b = doc->findBlockByNumber(firstKind);
        for (int kind : kinds) {
            b.setUserState(kind);
            b = b.next();
        }
        ++runsDone;
    }
    m_shown = std::move(left);
    m_shownCount = leftCount;
    QTextCursor restored(doc);
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(restored);
    QScrollBar *bar = verticalScrollBar();
    if (endShown)
        bar->setValue(bar->maximum());
    else
        bar->setValue(doc->findBlockByNumber(topBlock).firstLineNumber() + topOffset);
    if (more) {
        m_releaseQueued = true;
        QMetaObject::invokeMethod(this, &LogMemo::releaseLayouts, Qt::QueuedConnection);
    }
}

void LogMemo::appendEvent(const QString &event)
{
    appendLines(QStringLiteral("--- %1 at %2 UTC ---\n")
                    .arg(event, QDateTime::currentDateTimeUtc().toString(
                                    QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

// A line's layout forgets the shapes of its glyphs once it is laid out, and its paint
// then shapes the text again: for a line that arrives on its own, a tenth of what it
// costs to show. Lines that will be painted (a few, in a log on screen) keep them
// until they are laid out again or their layouts are given back (releaseLayouts()).
// A flood's lines get no layout at all until they are shown.
void LogMemo::keepShapes(int firstBlock, int count)
{
    if (!isVisible() || count > linesInView())
        return;
    QTextBlock b = document()->findBlockByNumber(firstBlock);
    for (int i = 0; i < count && b.isValid(); ++i, b = b.next())
        b.layout()->setCacheEnabled(true);
}

void LogMemo::markLogged(int firstBlock, int count)
{
    QTextBlock b = document()->findBlockByNumber(firstBlock);
    for (int i = 0; i < count && b.isValid(); ++i, b = b.next())
        b.setUserState(LoggedLine);
    if (b.isValid() && b == document()->lastBlock() && b.length() <= 1)
        b.setUserState(NoteLine);
}

void LogMemo::resizeEvent(QResizeEvent *event)
{
    const bool following = m_follow && endInView();
    QPlainTextEdit::resizeEvent(event);
    measureLines();
    // The view keeps its top line: a log that showed its end (the window manager
    // sizing a window just shown, the operator dragging its frame) goes on showing it,
    // or the next lines would find it scrolled away.
    if (following)
        refollowLater();
}

// Once the layout has caught up with the new size: the end again, unless the operator
// has moved the caret or the view or taken a selection meanwhile.
void LogMemo::refollowLater()
{
    if (!m_follow || textCursor().hasSelection())
        return;
    m_refollowScroll = verticalScrollBar()->value();
    if (m_refollowQueued)
        return;
    m_refollowQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refollowQueued = false;
            if (m_follow && !textCursor().hasSelection() && textCursor().atEnd() &&
                verticalScrollBar()->value() == m_refollowScroll && m_batchDepth == 0)
                followEnd();
        },
        Qt::QueuedConnection);
}

// Whether the characters from..to may go: only the operator's text, and the breaks
// between notes. A break after a logged line goes only with an empty note below it,
// and one before a logged line only with an empty note above it: a logged line never
// gains or loses a character.
bool LogMemo::mayRemove(int from, int to) const
{
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to;
         b = b.next()) {
        const int start = b.position();
        const int breakAt = start + b.length() - 1;
        if (isLogged(b) && from < breakAt && to > start && b.length() > 1)
            return false;
        if (breakAt < from || breakAt >= to)
            continue;
        const QTextBlock next = b.next();
        if (!next.isValid())
            return false;
        const bool nextEmptied = to >= next.position() + next.length() - 1;
        if (isLogged(b) && (isLogged(next) || !nextEmptied))
            return false;
        if (!isLogged(b) && isLogged(next) && from > start)
            return false;
    }
    return true;
}

// Replaces from..to with text (an operator's edit of the notes) as one undo step; false
// when it would touch a logged line.
bool LogMemo::editNotes(int from, int to, QString text)
{
    if (!mayRemove(from, to))
        return false;
    QTextDocument *doc = document();
    NoteEdit edit;
    bool logged = false;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        edit.kinds.push_back(b.userState());
        logged = logged || isLogged(b);
    }
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit.removed = plain(cursor.selectedText());
    text.replace(u'\r', u'\n');
    // Typing on from where the last typing ended is one step, as in any editor.
    const bool typing = edit.removed.isEmpty() && !text.isEmpty() && !text.contains(u'\n');
    const bool goesOn = typing && !m_undo.empty() && m_undo.back().removed.isEmpty() &&
                        !m_undo.back().inserted.contains(u'\n') &&
                        m_undo.back().range.selectionEnd() == from;
    cursor.insertText(text);
    // The line the edit began on stays what it was when it was logged (an empty note
    // joined it, or a new line opened below it); every line the edit made is a note.
    QTextBlock b = doc->findBlock(from);
    b.setUserState(logged ? LoggedLine : NoteLine);
    for (int i = 0, lines = int(text.count(u'\n')); i < lines; ++i) {
        b = b.next();
        b.setUserState(NoteLine);
    }
    edit.inserted = text;
    edit.range = QTextCursor(doc);
    edit.range.setPosition(from);
    edit.range.setPosition(from + int(text.size()), QTextCursor::KeepAnchor);
    if (goesOn) {
        NoteEdit &last = m_undo.back();
        last.range.setPosition(last.range.selectionStart());
        last.range.setPosition(from + int(text.size()), QTextCursor::KeepAnchor);
        last.inserted += text;
    } else {
        m_undo.push_back(std::move(edit));
    }
    if (m_undo.size() > UndoDepth)
        m_undo.erase(m_undo.begin());
    QTextCursor caret(doc);
    caret.setPosition(from + int(text.size()));
    setTextCursor(caret);
    return true;
}

// Typing, pasting or Enter: over the selection, or at the caret. On a logged line the
// text goes on a note line of its own below it.
void LogMemo::typeNote(const QString &text)
{
    QTextCursor caret = textCursor();
    int from = caret.selectionStart();
    int to = caret.selectionEnd();
    // A selection that holds logged text stays; what is typed goes after it.
    if (from != to && !mayRemove(from, to)) {
        caret.setPosition(to);
        from = to;
    }
    QString typed = text;
    if (from == to && isLogged(caret.block())) {
        const QTextBlock next = caret.block().next();
        if (next.isValid() && !isLogged(next) && next.length() <= 1) {
            from = to = next.position();
        } else {
            from = to = caret.block().position() + caret.block().length() - 1;
            typed.prepend(u'\n');
        }
    }
    if (!editNotes(from, to, typed)) {
        QApplication::beep();
        return;
    }
    // A note ended with Enter is kept, and so is one the Enter split.
    if (text.contains(u'\n') || text.contains(u'\r')) {
        QTextBlock b = document()->findBlock(from);
        for (const QTextBlock end = textCursor().block(); b.isValid(); b = b.next()) {
            keepNote(b);
            if (b == end)
                break;
        }
    }
    ensureCursorVisible();
}

// Backspace, Delete and their word and line forms: the selection, or from the caret to
// where the move goes.
void LogMemo::removeNoteText(QTextCursor::MoveOperation move)
{
    QTextCursor range = textCursor();
    if (!range.hasSelection()) {
        range.movePosition(move, QTextCursor::KeepAnchor);
        if (move == QTextCursor::EndOfBlock && !range.hasSelection())
            range.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    }
    if (!range.hasSelection())
        return;
    if (!editNotes(range.selectionStart(), range.selectionEnd(), QString()))
        QApplication::beep();
}

void LogMemo::undoNote()
{
    if (m_undo.empty())
        return;
    NoteEdit edit = std::move(m_undo.back());
    m_undo.pop_back();
    // An edit whose text left with the oldest lines has nothing to go back to, and
    // neither have those before it.
    if (plain(edit.range.selectedText()) != edit.inserted) {
        m_undo.clear();
        return;
    }
    const int from = edit.range.selectionStart();
    edit.range.insertText(edit.removed);
    QTextBlock b = document()->findBlock(from);
    for (int kind : edit.kinds) {
        if (!b.isValid())
            break;
        b.setUserState(kind);
        b = b.next();
    }
    QTextCursor caret(document());
    caret.setPosition(from + int(edit.removed.size()));
    setTextCursor(caret);
    ensureCursorVisible();
}

bool LogMemo::keepNote(QTextBlock block)
{
    if (isLogged(block) || block.userState() == KeptNote || block.length() <= 1)
        return true;
    if (!m_noteKeeper || !m_noteKeeper(block.text()))
        return false;
    block.setUserState(KeptNote);
    return true;
}

bool LogMemo::keepNotes()
{
    bool all = true;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        all = keepNote(b) && all;
    return all;
}

bool LogMemo::hasUnkeptNotes() const
{
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        if (!isLogged(b) && b.userState() != KeptNote && b.length() > 1)
            return true;
    return false;
}

void LogMemo::markNotesKept()
{
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        if (!isLogged(b) && b.length() > 1)
            b.setUserState(KeptNote);
}

void LogMemo::keyPressEvent(QKeyEvent *event)
{
    struct Removal
    {
        QKeySequence::StandardKey key;
        QTextCursor::MoveOperation move;
    };
    static const Removal removals[] = {
        {QKeySequence::Delete, QTextCursor::NextCharacter},
        {QKeySequence::DeleteStartOfWord, QTextCursor::PreviousWord},
        {QKeySequence::DeleteEndOfWord, QTextCursor::NextWord},
        {QKeySequence::DeleteEndOfLine, QTextCursor::EndOfBlock},
    };
    event->accept();
    if (event == QKeySequence::Undo) {
        undoNote();
        return;
    }
    if (event == QKeySequence::Redo || event == QKeySequence::DeleteCompleteLine)
        return;
    if (event == QKeySequence::Cut) {
        const QTextCursor selection = textCursor();
        if (!selection.hasSelection())
            return;
        if (!mayRemove(selection.selectionStart(), selection.selectionEnd())) {
            QApplication::beep();
            return;
        }
        copy();
        editNotes(selection.selectionStart(), selection.selectionEnd(), QString());
        return;
    }
    if (event == QKeySequence::Paste) {
        typeNote(QGuiApplication::clipboard()->text());
        return;
    }
    // Backspace is no standard key on most platforms: text fields take it as it comes.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        removeNoteText(QTextCursor::PreviousCharacter);
        return;
    }
    for (const Removal &r : removals) {
        if (event == r.key) {
            removeNoteText(r.move);
            return;
        }
    }
    if (event == QKeySequence::InsertParagraphSeparator ||
        event == QKeySequence::InsertLineSeparator) {
        typeNote(QStringLiteral("\n"));
        return;
    }
    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing) {
        typeNote(text);
        return;
    }
    // Moving the caret, selecting, copying, Tab: as a text field does.
    event->ignore();
    QPlainTextEdit::keyPressEvent(event);
}

void LogMemo::inputMethodEvent(QInputMethodEvent *event)
{
    // What an input method composes counts once committed, as if typed.
    if (!event->commitString().isEmpty())
        typeNote(event->commitString());
    event->accept();
}

} // namespace pivotrix
