#pragma once

#include <QIcon>

namespace pivotrix {

// The program's icon, with every size rendered from the drawing and embedded in the
// executable, so the window manager picks a sharp one and never scales.
QIcon applicationIcon();

} // namespace pivotrix
