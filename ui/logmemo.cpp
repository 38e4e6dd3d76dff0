#include "ui/logmemo.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace pivotrix {

LogMemo::LogMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{}

void LogMemo::appendLines(const QString &text)
{
    if (text.isEmpty())
        return;
    // Each line is stored with its '\n', so the log always ends in an empty last
    // line where the caret waits and the next batch goes.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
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

} // namespace pivotrix
