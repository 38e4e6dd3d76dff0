#include "ui/logmemo.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace pivotrix {

LogMemo::LogMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{}

void LogMemo::appendLines(const QString &text)
{
    if (text.isEmpty())
        return;
    // Each line is stored with its '\n', so the log ends in an empty last line where
    // the caret waits and the next batch goes. The operator may have typed into that
    // line or deleted the break before it: then a break first, so that the note stays
    // as typed and the new lines stand on their own. Only the last line is looked at.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.block().length() > 1)
        cursor.insertText(u'\n' + text);
    else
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
