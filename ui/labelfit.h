#pragma once

#include <QList>

class QLabel;
class QWidget;

namespace pivotrix {

// A label that stands left of its field.
struct LabelledField
{
    QLabel *label;
    QWidget *field;
};

// The fields keep their declared places and each label is sized to its text, just
// left of its field and centred on it; while a label does not fit left of its field,
// the window's font gets a step smaller (down to 6 points). For layouts designed
// with a narrower font than the desktop gives.
void fitLabels(QWidget *window, const QList<LabelledField> &labelled);

} // namespace pivotrix
