#pragma once

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace pivotrix {

// The console's log: a plain-text memo that tells about mouse presses and takes
// whole batches of lines at its end. What the program logged (the conversation, its
// events) cannot be changed from the keyboard or the mouse; the operator's notes can,
// with undo (Ctrl+Z). A note typed on a logged line goes on a line of its own below it.
class LogMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Lines that have been on screen, counted since their layouts were last given
    // back, before they are given back; and the lines at the end that keep theirs.
    static constexpr int ReleaseAfterShownLines = 500;
    static constexpr int KeepLaidOutLines = 100;
    // Runs of shown lines put back in per event, and the shortest run worth it.
    static constexpr int RunsPerRelease = 4;
    static constexpr int MinReleasedRun = 200;

    // The lines the log keeps at most, unless the settings file says otherwise. The
    // bound is set by the stall, not by memory: once lines leave, the document now and
    // then compacts its text store in one go, about 0.4 us per line kept, inside
    // whichever event is running. At 75,000 lines (an hour of the fastest dump, about
    // 25 MiB) that is some 30 ms, and a flood's event stays within 50 ms; at 150,000
    // it was 60 ms alone. The least a settings file can set; and the part of the bound
    // (a fiftieth) that leaves at once when it is passed, so that taking lines out,
    // which costs about 2 us a line, is one edit for many lines yet a short one.
    static constexpr int DefaultMaxLines = 75'000;
    // The longest the scroll bar's slider lags behind the lines that arrive.
    static constexpr std::chrono::milliseconds ScrollBarPace{250};
    static constexpr int LeastMaxLines = 1'000;
    static constexpr int TrimDivisor = 50;

    explicit LogMemo(QWidget *parent = nullptr);

    // The newest lines kept; lines beyond leave from the top. Any bound of 1 or more is
    // taken (tests use small ones); maxLogLines() reads the operator's.
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    // Where the lines that leave can be read again: a session record's path, and whether
    // records before it hold older ones; empty when nothing keeps them.
    void setEarlierLinesPlace(const QString &recordPath, bool olderRecords);

    // Adds lines (each followed by '\n' in text) in one edit, each a line of its own,
    // then puts the caret at the end of the log and scrolls to it, unless the operator
    // has scrolled away from the end or holds a selection: then the view, caret and
    // selection stay as they are, until the operator is back at the end. They go at the end,
    // except while the last line holds a note the operator is typing (not ended with
    // Enter): then just above it, so that the note stays last and whole. The cost
    // depends on the new text only, never on how long the log already is.
    void appendLines(const QString &text);
    // An event of the conversation (the port opening, closing) as a line of its own,
    // with the time in UTC: "--- port /dev/ttyUSB0 opened at 2027-01-02 09:05:00 UTC ---".
    void appendEvent(const QString &event);
    // Lines appended between these two go in as one edit: the layout, the caret and
    // the view follow once, at the end. Pairs may nest.
    void beginBatch();
    void endBatch();

    // Where a note goes to be kept once the operator ends its line (Enter), before it
    // leaves past the bound, and at keepNotes(): true when it was kept.
    void setNoteKeeper(std::function<bool(const QString &)> keeper)
    {
        m_noteKeeper = std::move(keeper);
    }
    // Offers every note not yet kept to the keeper; true when none is left unkept.
    bool keepNotes();
    // Whether a note exists nowhere but here (not kept, not saved).
    bool hasUnkeptNotes() const;
    // The whole log went to a file: every note in it is kept there.
    void markNotesKept();

signals:
    void mouseDown(Qt::MouseButton button);

protected:
    // Ctrl+C and the mouse's selection: the selected text alone. The default builds a
    // rich-text fragment of the selection, which for a long log takes minutes and
    // gigabytes; the log has no formatting to carry.
    QMimeData *createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // An operator's edit of the notes, as undo puts it back: the range it now holds
    // (kept on its text while lines arrive and leave), the text it replaced, and what
    // the lines it touched were.
    struct NoteEdit
    {
        QTextCursor range;
        QString inserted;
        QString removed;
        std::vector<int> kinds;
    };
    bool mayRemove(int from, int to) const;
    bool editNotes(int from, int to, QString text);
    void typeNote(const QString &text);
    void removeNoteText(QTextCursor::MoveOperation move);
    void undoNote();
    bool keepNote(QTextBlock block);
    void markLogged(int firstBlock, int count);
    void keepShapes(int firstBlock, int count);
    void refollowLater();

    bool endInView() const;
    int linesInView() const;
    void measureLines();
    void afterAppend();
    void trim();
    QString earlierLinesNote() const;
    void followEnd();
    void noteShownLines();
    void releaseLayouts();
    void repaintChanged();

    // Holds the layout's signals back while lines go in, then tells the size.
    class QuietLayout
    {
    public:
        explicit QuietLayout(LogMemo *memo);
        ~QuietLayout();
        QuietLayout(const QuietLayout &) = delete;
        QuietLayout &operator=(const QuietLayout &) = delete;

    private:
        QSignalBlocker m_blocker;
        QAbstractTextDocumentLayout *m_layout;
    };
    // Where the lines of this batch went in (a document position), -1 for none.
    int m_changedFrom = -1;
    int m_batchFromBlocks = 0; // the lines the log had when the batch began

    // Runs of lines (first and last block number) that have been painted, and so laid
    // out, since their layouts were last given back; and how many lines they hold.
    std::vector<std::pair<int, int>> m_shown;
    int m_shownCount = 0;
    bool m_releaseQueued = false;
    bool m_refollowQueued = false;
    int m_refollowScroll = 0; // where the view was when it was to follow again
    // The edit a batch keeps open, and how deep batches are nested.
    QTextCursor m_batch;
    int m_batchDepth = 0;
    bool m_batchAppended = false;
    // The view as the log last followed its end: scroll position, text, height.
    struct Followed
    {
        int value = -1;
        int characters = -1;
        int height = -1;
        bool operator==(const Followed &o) const
        {
            return value == o.value && characters == o.characters && height == o.height;
        }
    };
    Followed followedNow() const;
    bool viewAsFollowed() const;
    Followed m_followed;
    bool m_follow = true;           // the caret and view go to the end with the lines
    bool m_followWhenShown = false; // lines came while hidden, to be followed
    // Where the operator's caret and selection go back to when the lines came in at
    // the caret (anchor -1: they stay as they are), and the view's scroll position.
    struct Held
    {
        int anchor = -1;
        int position = -1;
    };
    Held m_held;
    int m_heldScroll = 0;
    bool m_barNeeded = false; // the scroll bar's range has room to scroll
    int m_lineSpacing = 1;    // of the log's font, in pixels
    int m_maxLines = DefaultMaxLines;
    bool m_trimmed = false; // the first line says where the lines that left are
    QString m_recordPath;
    bool m_olderRecords = false;
    std::function<bool(const QString &)> m_noteKeeper;
    std::vector<NoteEdit> m_undo;
};

// Keeps the heap's freed pages for the log's next use, where the C library allows it:
// the document copies its text store whole when it compacts it (8 to 16 MiB at the
// bound), and memory fresh from the system for each copy made that pause, taken inside
// whichever event runs, a half longer again. Called once, before the windows exist.
void keepHeapPagesForTheLog();

// The bound the settings file sets with [Log] MaxLines=N (read, never written): a
// number below LeastMaxLines is raised to it; no number at all gives DefaultMaxLines.
int maxLogLines(std::optional<int> setting);

} // namespace pivotrix

using pivotrix::LogMemo;
