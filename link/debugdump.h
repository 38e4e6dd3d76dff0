#pragma once

#include <QStringView>

#include <chrono>

namespace pivotrix {

// Whether the controller's debug dump runs, as the conversation shows it: a dump line
// arriving means on; a "\D" sent (by the button or typed, "\D5" too) toggles it. The
// dump lines of a block already under way when a "\D" turned it off, up to the
// controller's empty reply to it (or for a few seconds at most), do not turn it back on.
class DebugDumpState
{
public:
    using Clock = std::chrono::steady_clock;
    // How long after a "\D" that turned the dump off its lines may still come.
    static constexpr std::chrono::seconds OffGrace{2};

    bool active() const { return m_active; }
    // A line sent, as logged. True when the state changed.
    bool sent(QStringView line, Clock::time_point now = Clock::now());
    // A line received, as logged (without its '\n'). True when the state changed.
    bool received(QStringView line, Clock::time_point now = Clock::now());
    // The port closed: what the controller does is no longer seen.
    void clear()
    {
        m_active = false;
        m_turnedOff = false;
    }

private:
    bool m_active = false;
    bool m_turnedOff = false; // waiting for the reply to the "\D" that turned it off
    Clock::time_point m_turnedOffAt;
};

// Whether a received line is one of the debug dump's.
bool isDumpLine(QStringView line);

} // namespace pivotrix
