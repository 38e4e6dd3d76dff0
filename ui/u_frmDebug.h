#pragma once

#include "ui/anchors.h"

#include <QWidget>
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

    bool debugActive() const { return DebugActive; }
    // The log of the conversation, memCommands.
    pivotrix::LogMemo &log() const;
    // Whether the operator asked to see the trackers' traffic ("Show trackers' traffic").
    bool showsTrackers() const;

public slots:
    // The session record now being written: lines that leave the log are found there.
    void recordStarted(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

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

    std::unique_ptr<Ui::TfrmDebug> ui;
    pivotrix::Conversation &m_conversation;
    pivotrix::Anchors m_anchors;
    bool DebugActive = false; // follows the clicks of the debug button alone
    int m_recordsStarted = 0;
};
