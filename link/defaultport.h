#pragma once

#include <QString>

namespace pivotrix {

// The port the serial link is declared with, and the one a settings file that
// names none gives.
inline const QString DefaultPort = QStringLiteral("COM1");

} // namespace pivotrix
