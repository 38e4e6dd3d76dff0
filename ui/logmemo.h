#pragma once

#include <QPlainTextEdit>

namespace pivotrix {

// The console's log: a plain-text memo that tells about mouse presses and takes
// whole batches of lines at its end.
class LogMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LogMemo(QWidget *parent = nullptr);

    // Adds lines (each followed by '\n' in text) at the end of the log in one edit,
    // each a line of its own whatever the operator typed at the end, then puts the
    // caret at the end and scrolls to it. The cost depends on the new text only,
    // never on how long the log already is.
    void appendLines(const QString &text);

signals:
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace pivotrix

using pivotrix::LogMemo;
