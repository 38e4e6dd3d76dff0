/*
 * Works out every child's place afresh from its recorded rectangle and the form's growth since the
 * first set(), so rounding or clamping in one resize never carries into the next.
 */
#include "ui/anchors.h"

#include <QWidget>

namespace pivotrix {

Anchors::Anchors(QWidget *form)
    : m_form(form)
{}

void Anchors::set(QWidget *child, int edges)
{
    // Only the first call records the form's size, so resize the form after the last set(), not
    // between calls.
    if (m_entries.isEmpty())
        m_declaredSize = m_form->size();
    m_entries.append({child, child->geometry(), edges});
}

void Anchors::apply()
{
    const int dx = m_form->width() - m_declaredSize.width();
    const int dy = m_form->height() - m_declaredSize.height();
    for (const Entry &e : std::as_const(m_entries)) {
        QRect r = e.declared;
        // With dx 50, a child at x 10 and 100 wide becomes 150 wide with Left and Right, or moves
        // to x 60 with Right alone.
        if (e.edges & Right) {
            if (e.edges & Left)
                r.setWidth(qMax(0, r.width() + dx));
            else
                r.translate(dx, 0);
        }
        if (e.edges & Bottom) {
            if (e.edges & Top)
                r.setHeight(qMax(0, r.height() + dy));
            else
                r.translate(0, dy);
        }
        e.child->setGeometry(r);
    }
}

} // namespace pivotrix
