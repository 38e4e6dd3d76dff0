/*
 * Turns a caught exception into text for the operator, trying the specific types before falling
 * back on what().
 */
#include "link/error.h"

#include <new>

namespace pivotrix {

QString messageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(e.what());
}

} // namespace pivotrix
