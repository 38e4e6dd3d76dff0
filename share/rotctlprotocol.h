#pragma once

#include "link/positionreply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace pivotrix::rotctl {

// hamlib's network rotator protocol, as its rotator daemon speaks it: requests on a
// line, a reply of a few lines each, errors as "RPRT <negative code>". Pure text in,
// text out; the server decides when a request goes to the controller.

// The longest request line, its line end not counted. Real requests are a few dozen
// bytes; a longer line is not a request, and the server answers it with InvalidParam
// and drops the connection rather than read on to find where it ends.
inline constexpr qsizetype MaxRequestBytes = 256;

// The daemon's reply codes (hamlib's error numbers, negated).
enum Code : int {
    Ok = 0,
    InvalidParam = -1,   // a missing, unreadable or out-of-range argument; garbage
    NotImplemented = -4, // a command this server does not do
    Timeout = -5,        // the controller did not answer in time
    IoError = -6,        // the port is closed or the send failed
    NotAvailable = -11,  // the controller has no such function (park)
};

enum class Command { Blank, Unknown, DumpState, GetPos, SetPos, Move, Stop, Park, GetInfo, Quit };

// The headings this controller takes: from -180 (west of north, the same compass
// direction as 180 to 360) up to 360, and past 360 up to the rotation capability of a
// rotator that turns further (450: the overlap). Elevations 0 to 180, what the
// controller's W command takes.
struct Range
{
    int maxAzimuth = 360;
    // The range of a controller that told this capability (0: not told).
    static Range forCapability(int capability) { return {capability > 360 ? capability : 360}; }
};
inline constexpr int MinAzimuth = -180;
inline constexpr int MinElevation = 0;
inline constexpr int MaxElevation = 180;

struct Request
{
    Command command = Command::Blank;
    // 0 for the plain reply; '\n', ';' or '|' for the extended reply that a '+', ';'
    // or '|' before the command asks for (with '\n' as the separator for '+').
    char separator = 0;
    // An error found in the request itself (bad arguments, unknown command); the
    // request is then answered with it and nothing goes to the controller.
    int code = Ok;
    // The arguments as they came (the extended reply repeats them).
    QByteArray arguments;
    // set_pos: the target in the controller's whole degrees.
    int azimuth = 0;
    int elevation = 0;
    // move: the controller's command for the direction (L, R, U, D).
    char direction = 0;
    // What the controller took when the request was read (dump_state tells it).
    Range range;
};

// Reads the requests of one line (without its line end), in order, as rotctld runs
// them: a command in short form (p, P, M, S, K, _, q) or long form (\get_pos,
// \set_pos, \move, \stop, \park, \get_info, \quit, \dump_state), its arguments the
// next words (parted by blanks or tabs), then the next command, directly after a
// short one ("pp") or after a blank. A command this server does not know, and quit,
// end the line. A line of blanks holds one Blank request. set_pos takes decimal
// numbers within the range and rounds them to whole degrees.
QList<Request> parseLine(QByteArrayView line, const Range &range = {});

// The controller command that carries out the request ("C2", "W123 045", "L", "S"),
// or empty when the server answers by itself (or refuses: then the code is set).
QByteArray controllerCommand(const Request &request);

// The reply to the request, finished with the given code and, for get_pos with Ok, the
// controller's position reply. Empty for a blank line and for quit (the server then
// closes); otherwise it ends in '\n'.
QByteArray formatReply(const Request &request, int code,
                       std::optional<PositionReply> position = std::nullopt);

// The reply to a request the server answers itself (dump_state, get_info, park,
// requests refused as parsed, blank lines, quit); nullopt when the controller must
// be asked first.
std::optional<QByteArray> localReply(const Request &request);

} // namespace pivotrix::rotctl
