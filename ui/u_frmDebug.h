#pragma once

#include "link/debugdump.h"
#include "ui/anchors.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TfrmDebug;
}
namespace pivotrix {
class Conversation;
class LogMemo;
} // namespace pivotrix

// The debug console: the log of the whole conversation with the controller, free
// command entry, the command catalogue and the controller's debug toggle. Closing
// it only hides it; everything in it survives until it is shown again.
class TfrmDebug : public QWidget
{
    Q_OBJECT
public:
    // The console of the given conversation, which it sends through; its log shows what
    // the conversation logs, bound where the windows are built.
    explicit TfrmDebug(pivotrix::Conversation &conversation, QWidget *parent = nullptr);
    ~TfrmDebug() override;

    bool debugActive() const { return DebugActive.active(); }
    // The log of the conversation, memCommands.
    pivotrix::LogMemo &log() const;
    // Whether the operator asked to see the trackers' traffic ("Show trackers' traffic").
    bool showsTrackers() const;

    // Where the operator's notes are kept once a note's line is ended: true when kept.
    void setNoteKeeper(std::function<bool(const QString &)> keeper);
    // Keeps every note that can be kept; true when none exists only in the log.
    bool keepNotes();
    // Before the program ends: notes that exist nowhere else are kept where they can
    // be, and the operator is asked about the rest (save the log, leave, or stay).
    // False when the operator stays.
    bool mayLeave();

public slots:
    // The session record now being written: lines that leave the log are found there.
    void recordStarted(const QString &path);
    // The conversation as the debug button follows it: lines sent and received, and
    // the port's closing.
    void debugLineSent(const QString &line);
    void debugLinesReceived(const QString &lines);
    void debugPortClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Bound to every change of the combo's text (typing, a new row) and to every
    // pick from its list, which repeats a row already shown without changing the text.
    void ComboBox1Change(const QString &text);
    void memCommandsMouseDown(Qt::MouseButton button);
    // Ctrl+S: the log as it stands, notes included, to a file the operator chooses.
    void actSaveLogExecute();

private:
    void FormCreate();
    bool saveLog();

    std::unique_ptr<Ui::TfrmDebug> ui;
    pivotrix::Conversation &m_conversation;
    pivotrix::Anchors m_anchors;
    void showDebugState();

    // What the controller's dump does, as the conversation shows it.
    pivotrix::DebugDumpState DebugActive;
    int m_recordsStarted = 0;
    // The commands sent from the entry in this session, oldest first; Up and Down walk
    // them, and the text being typed waits at the end.
    QStringList m_sent;
    qsizetype m_sentAt = 0;
    QString m_draft;
};
