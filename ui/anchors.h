#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace pivotrix {

// Keeps children where their anchors say when the window is resized: a control
// anchored right and bottom moves with the lower right corner, one anchored on all
// four sides grows and shrinks with the window. Positions and the form's size are
// taken from the declared layout when the anchors are set.
class Anchors
{
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    explicit Anchors(QWidget *form);
    void set(QWidget *child, int edges);
    void apply(); // call from the form's resizeEvent

private:
    struct Entry
    {
        QWidget *child;
        QRect declared;
        int edges;
    };
    QWidget *m_form;
    QSize m_declaredSize;
    QList<Entry> m_entries;
};

} // namespace pivotrix
