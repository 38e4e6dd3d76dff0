#pragma once

#include <QString>

class QComboBox;

namespace pivotrix {

// The main window's "Offset to UTC" field. It shows the computer's own offset to UTC
// (daylight saving and half or quarter hours included) and follows it while the
// program runs, until the operator picks or types another offset, which then stays.
class OffsetField
{
public:
    // Takes over the field: its list, its width, its first value.
    explicit OffsetField(QComboBox *box);

    // The offset text the clock is to be set with: the computer's own offset now,
    // shown in the field first, unless the operator chose another.
    QString text();
    // Shows the computer's own offset now, where the field still follows it.
    void follow();

private:
    QComboBox *m_box;
    QString m_shownOwn; // what the field was last given as the computer's own offset
};

} // namespace pivotrix
