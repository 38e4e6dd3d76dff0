#pragma once

#include <QStringView>

#include <optional>

namespace pivotrix {

// The controller's replies to the GS-232 position queries, in either format, read the
// same way by everyone who reads them (the Antenna window's reader, the trackers'
// queue). Pure functions, no state.

// What the command just sent asked for: C and C3 the azimuth, C2 both, B the
// elevation. GS-232A's replies are bare numbers, so a lone one means what was asked.
enum class PositionQuery { None, Azimuth, Elevation, Both };

// The query a command line is (its text without the line end; letters in either case,
// as the controller upper-cases them).
PositionQuery positionQuery(QStringView command);

// A position reply as the controller says it, whole degrees. The azimuth is as sent:
// the controller brings it into 0 to 359, but a minus is part of the format.
struct PositionReply
{
    std::optional<int> azimuth;
    std::optional<int> elevation;
    friend bool operator==(const PositionReply &a, const PositionReply &b)
    {
        return a.azimuth == b.azimuth && a.elevation == b.elevation;
    }
};

// Reads one line (no line end) as a reply to the query, or nullopt when it is none:
// GS-232B AZ=180, AZ=180EL=045, EL=045 (three digits each, a minus in front below 0);
// GS-232A +0180+0045 always, and a lone +0180 or -0005 only as the reply to C (the
// azimuth) or B (the elevation). Nothing else: no blank, no cut or extra character.
std::optional<PositionReply> readPositionReply(QStringView line, PositionQuery asked);

// The azimuth rotation capability a line tells (360 or 450 on this controller): the
// debug dump's "Rotation_Capability:450", the replies to \J and to P36 / P45. nullopt
// for every other line.
std::optional<int> rotationCapability(QStringView line);

// A heading in 0 to below 360.
int compassHeading(int degrees);

} // namespace pivotrix
