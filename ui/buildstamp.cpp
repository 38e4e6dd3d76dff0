/*
 * Joins the externally linked date and time, read as Latin-1, anew on each call.
 */
#include "ui/buildstamp.h"

extern const char pivotrixBuildDate[];
extern const char pivotrixBuildTime[];

namespace pivotrix {

QString buildStamp()
{
    return QString::fromLatin1(pivotrixBuildDate) + QStringLiteral(" at ") +
           QString::fromLatin1(pivotrixBuildTime);
}

} // namespace pivotrix
