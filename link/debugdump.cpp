#include "link/debugdump.h"

namespace pivotrix {

bool isDumpLine(QStringView line)
{
    return line.startsWith(u"debug: \t") || line.startsWith(u"\tAZ:") ||
           line.startsWith(u"\tEL:") || line.startsWith(u"\tmoon: ") || line == u"\tCONFIG_DIRTY" ||
           line == u"\tCONFIG_NOT_DIRTY";
}

bool DebugDumpState::sent(QStringView line, Clock::time_point now)
{
    // "\D" or "\Dn"; the controller takes the letter in either case.
    if (line.size() < 2 || line[0] != u'\\' || (line[1] != u'D' && line[1] != u'd'))
        return false;
    for (QChar c : line.sliced(2))
        if (c < u'0' || c > u'9')
            return false;
    m_active = !m_active;
    m_turnedOff = !m_active;
    m_turnedOffAt = now;
    return true;
}

bool DebugDumpState::received(QStringView line, Clock::time_point now)
{
    if (m_turnedOff) {
        // The controller's empty reply to the "\D": what follows is after the toggle.
        if (line.isEmpty() || now - m_turnedOffAt > OffGrace)
            m_turnedOff = false;
        return false;
    }
    if (m_active || !isDumpLine(line))
        return false;
    m_active = true;
    return true;
}

} // namespace pivotrix
