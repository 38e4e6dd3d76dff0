#pragma once

#include <QString>

namespace pivotrix {

// When this program was built (UTC): "yyyy/mm/dd at hh:nn:ss".
QString buildStamp();

} // namespace pivotrix
