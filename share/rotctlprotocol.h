#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace pivotrix::rotctl {

// hamlib's network rotator protocol, as its rotator daemon speaks it: one request per
// line, a reply of a few lines, errors as "RPRT <negative code>". Pure text in, text
// out; the server decides what goes to the controller.

// The longest request line, its '\n' not counted. Real requests are a few dozen bytes;
// a longer line is not a request, and the server answers it with InvalidParam and
// drops the connection rather than read on to find where it ends.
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

enum class Command { Blank, Unknown, DumpState, GetPos, SetPos, Stop, Park, GetInfo, Quit };

// What the position is reported as: the controller's whole degrees.
struct Position
{
    int azimuth = 0;
    int elevation = 0;
    friend bool operator==(const Position &a, const Position &b)
    {
        return a.azimuth == b.azimuth && a.elevation == b.elevation;
    }
};

// The range offered to clients and accepted by set_pos: headings, and the elevation
// the controller's W command takes.
inline constexpr double MinAzimuth = 0;
inline constexpr double MaxAzimuth = 360;
inline constexpr double MinElevation = 0;
inline constexpr double MaxElevation = 180;

struct Request
{
    Command command = Command::Blank;
    // 0 for the plain reply; '\n', ';' or '|' for the extended reply that a '+', ';'
    // or '|' before the command asks for (with '\n' as the separator for '+').
    char separator = 0;
    // An error found in the request itself (bad arguments, unknown command); the
    // request is then answered with it and nothing goes to the controller.
    int code = Ok;
    // set_pos: the arguments as they came (the extended reply repeats them), and the
    // target in the controller's whole degrees (azimuth 0..359, elevation 0..180).
    QByteArray arguments;
    Position target;
};

// Reads one request line (without its '\n'; a CR before it is ignored). Commands in
// short form (p, P, S, K, _, q) or long form (\get_pos, \set_pos, \stop, \park,
// \get_info, \quit, \dump_state), arguments separated by blanks or tabs; anything
// after the arguments is ignored. set_pos takes decimal numbers within the range
// above and rounds them to whole degrees (359.5 and more is north, 0).
Request parseRequest(QByteArrayView line);

// The controller command that carries out the request ("C2", "W123 045", "S"), or
// empty when the server answers by itself (or refuses: then the code is set).
QByteArray controllerCommand(const Request &request);

// The reply to the request, finished with the given code and, for get_pos with Ok, the
// position. Empty for a blank line and for quit (the server then closes); otherwise it
// ends in '\n'.
QByteArray formatReply(const Request &request, int code,
                       std::optional<Position> position = std::nullopt);

// The reply to a request the server answers itself (dump_state, get_info, park,
// requests refused as parsed, blank lines, quit); nullopt when the controller must
// be asked first.
std::optional<QByteArray> localReply(const Request &request);

} // namespace pivotrix::rotctl
