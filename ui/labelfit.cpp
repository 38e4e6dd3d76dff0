#include "ui/labelfit.h"

#include <QLabel>

#include <algorithm>

namespace pivotrix {
namespace {

constexpr int LabelGap = 3;
constexpr int FrameClearance = 2; // keeps a label off its group box's frame line
constexpr qreal SmallestPointSize = 6;

bool fitsLeftOf(const LabelledField &l)
{
    return FrameClearance + l.label->sizeHint().width() + LabelGap <= l.field->x();
}

// A step smaller, or false when the font is as small as it may get.
bool shrink(QFont &font)
{
    if (font.pointSizeF() > 0) {
        if (font.pointSizeF() - 0.5 < SmallestPointSize)
            return false;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    } else {
        if (font.pixelSize() <= 8)
            return false;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return true;
}

} // namespace

void fitLabels(QWidget *window, const QList<LabelledField> &labelled)
{
    QFont smaller = window->font();
    while (!std::all_of(labelled.begin(), labelled.end(), fitsLeftOf) && shrink(smaller))
        window->setFont(smaller);
    for (const LabelledField &l : labelled) {
        l.label->adjustSize();
        l.label->move(l.field->x() - LabelGap - l.label->width(),
                      l.field->y() + (l.field->height() - l.label->height()) / 2);
    }
}

} // namespace pivotrix
