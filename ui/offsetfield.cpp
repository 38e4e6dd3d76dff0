#include "ui/offsetfield.h"

#include "link/commandline.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace pivotrix {
namespace {

// The computer's own offset to UTC now, as the field shows it.
QString ownOffset()
{
    return offsetText(QDateTime::currentDateTime().offsetFromUtc() / 60);
}

// The field shows each of its values whole, the sign included: read as "10", a "-10"
// sets the controller's clock 20 hours wrong. Where the declared width leaves too
// little room beside the arrow, the field grows to the right by the least that does.
void fitOffsetField(QComboBox *box)
{
    const QFontMetrics metrics(box->lineEdit()->font());
    int widest = metrics.horizontalAdvance(QStringLiteral("-3.5"));
    for (int row = 0; row < box->count(); ++row)
        widest = qMax(widest, metrics.horizontalAdvance(box->itemText(row)));
    // A line edit keeps 2 px of margin on each side of its text and a pixel for the caret.
    const int needed = widest + 2 * 2 + 1;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const int field =
        box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    const QMargins text = box->lineEdit()->textMargins();
    const int shortBy = needed + text.left() + text.right() - field;
    if (shortBy > 0)
        box->resize(box->width() + shortBy, box->height());
}

} // namespace

OffsetField::OffsetField(QComboBox *box)
    : m_box(box)
{
    follow();
    fitOffsetField(m_box);
}

void OffsetField::follow()
{
    if (!m_shownOwn.isNull() && m_box->currentText() != m_shownOwn)
        return; // the operator's choice
    m_shownOwn = ownOffset();
    if (m_box->currentText() == m_shownOwn)
        return;
    // Selected in the list where the list has it; else no row is, lest the open list
    // point at another offset.
    const int row = m_box->findText(m_shownOwn);
    m_box->setCurrentIndex(row);
    if (row < 0)
        m_box->setEditText(m_shownOwn);
}

QString OffsetField::text()
{
    follow();
    return m_box->currentText();
}

} // namespace pivotrix
