#include "share/rotctlprotocol.h"

#include <cmath>

namespace pivotrix::rotctl {
namespace {

// The rotator model the daemon reports: hamlib's GS-232B, what the controller speaks.
constexpr int ModelNumber = 603;
constexpr char Info[] = "Pivotrix GS-232 controller";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::optional<double> number(QByteArrayView token)
{
    bool ok = false;
    const double value = token.toByteArray().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> wholeNumber(QByteArrayView token)
{
    bool ok = false;
    const int value = token.toByteArray().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QByteArray threeDigits(int value)
{
    return QByteArray::number(value).rightJustified(3, '0');
}

QByteArray degrees(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// Reading a request's arguments: the code, and the fields they set.
int readTarget(Request &r, const QList<QByteArrayView> &args)
{
    const std::optional<double> az = number(args[0]);
    const std::optional<double> el = number(args[1]);
    if (!az || !el || *az < MinAzimuth || *az > r.range.maxAzimuth || *el < MinElevation ||
        *el > MaxElevation)
        return InvalidParam;
    // West of north is the same compass direction one turn up; 360 and what rounds to
    // it is north, unless the rotator turns on past it.
    const int azimuth = int(std::lround(*az < 0 ? *az + 360 : *az));
    r.azimuth = r.range.maxAzimuth > 360 ? azimuth : azimuth % 360;
    r.elevation = int(std::lround(*el));
    return Ok;
}

// hamlib's directions: up 2, down 4, left (counter-clockwise) 8, right (clockwise) 16.
// The speed is read as hamlib's clients send it and not applied: the controller's X1
// to X4 are a setting it keeps in its EEPROM, which is the operator's.
int readMove(Request &r, const QList<QByteArrayView> &args)
{
    const std::optional<int> direction = wholeNumber(args[0]);
    if (!direction || !wholeNumber(args[1]))
        return InvalidParam;
    switch (*direction) {
    case 2:
        r.direction = 'U';
        return Ok;
    case 4:
        r.direction = 'D';
        return Ok;
    case 8:
        r.direction = 'L';
        return Ok;
    case 16:
        r.direction = 'R';
        return Ok;
    default:
        return InvalidParam;
    }
}

// What a reply with Ok carries besides its code.
enum class Values { None, Position, Info, DumpState };

// The protocol, one request a row: its short and long name, how many arguments it
// takes and how they are read, and what it does: the command that goes to the
// controller (whose reply becomes the tracker's answer as `values` says), or none, and
// then the server answers at once with `code`.
struct Entry
{
    char shortName;
    const char *longName;
    Command command;
    int arguments;
    int (*read)(Request &, const QList<QByteArrayView> &);
    QByteArray (*controller)(const Request &);
    int code;
    Values values;
};

constexpr Entry Requests[] = {
    // C2's reply, AZ=180EL=045 or +0180+0045, is the position.
    {'p', "get_pos", Command::GetPos, 0, nullptr, [](const Request &) { return QByteArray("C2"); },
     Ok, Values::Position},
    // W takes no reply the tracker waits for.
    {'P', "set_pos", Command::SetPos, 2, readTarget,
     [](const Request &r) { return 'W' + threeDigits(r.azimuth) + ' ' + threeDigits(r.elevation); },
     Ok, Values::None},
    {'M', "move", Command::Move, 2, readMove,
     [](const Request &r) { return QByteArray(1, r.direction); }, Ok, Values::None},
    {'S', "stop", Command::Stop, 0, nullptr, [](const Request &) { return QByteArray("S"); }, Ok,
     Values::None},
    // The controller has no park position.
    {'K', "park", Command::Park, 0, nullptr, nullptr, NotAvailable, Values::None},
    {'_', "get_info", Command::GetInfo, 0, nullptr, nullptr, Ok, Values::Info},
    // The server closes the connection.
    {'q', "quit", Command::Quit, 0, nullptr, nullptr, Ok, Values::None},
    // hamlib's clients read it first to learn the range.
    {0, "dump_state", Command::DumpState, 0, nullptr, nullptr, Ok, Values::DumpState},
};

const Entry *entryFor(Command command)
{
    for (const Entry &e : Requests) {
        if (e.command == command)
            return &e;
    }
    return nullptr;
}

// A command name made of what names are made of; anything else is garbage rather than
// a command this server lacks.
bool plausibleName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (c < '!' || c > '~')
            return false;
    }
    return true;
}

// Reads one request from the front of `line` and leaves the rest there.
Request readRequest(QByteArrayView &line, const Range &range)
{
    Request r;
    r.range = range;
    if (line[0] == '+' || line[0] == ';' || line[0] == '|') {
        r.separator = line[0] == '+' ? '\n' : line[0];
        line = line.sliced(1);
    }
    if (line.isEmpty())
        return r; // a prefix alone is a blank request

    QByteArrayView name;
    if (line[0] == '\\') {
        qsizetype end = 1;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        name = line.sliced(1, end - 1);
        line = line.sliced(end);
    } else {
        name = line.first(1);
        line = line.sliced(1);
    }

    const Entry *entry = nullptr;
    for (const Entry &e : Requests) {
        if ((name.size() == 1 && e.shortName != 0 && name[0] == e.shortName) ||
            name == QByteArrayView(e.longName)) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        r.command = Command::Unknown;
        r.code = plausibleName(name) ? NotImplemented : InvalidParam;
        return r;
    }
    r.command = entry->command;

    QList<QByteArrayView> args;
    while (args.size() < entry->arguments) {
        qsizetype i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        qsizetype end = i;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        if (end == i)
            break;
        args.append(line.sliced(i, end - i));
        line = line.sliced(end);
    }
    QByteArrayList texts;
    for (const QByteArrayView a : args)
        texts.append(a.toByteArray());
    r.arguments = texts.join(' ');
    if (args.size() < entry->arguments)
        r.code = InvalidParam;
    else if (entry->read)
        r.code = entry->read(r, args);
    return r;
}

} // namespace

QList<Request> parseLine(QByteArrayView line, const Range &range)
{
    QList<Request> requests;
    for (;;) {
        qsizetype i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        line = line.sliced(i);
        if (line.isEmpty())
            break;
        requests.append(readRequest(line, range));
        const Command last = requests.last().command;
        if (last == Command::Unknown || last == Command::Quit)
            break;
    }
    if (requests.isEmpty())
        requests.append(Request{});
    return requests;
}

QByteArray controllerCommand(const Request &request)
{
    const Entry *entry = entryFor(request.command);
    if (request.code != Ok || !entry || !entry->controller)
        return {};
    return entry->controller(request);
}

QByteArray formatReply(const Request &request, int code, std::optional<PositionReply> position)
{
    const Entry *entry = entryFor(request.command);
    if (request.command == Command::Blank || request.command == Command::Quit)
        return {};
    const QByteArray rprt = "RPRT " + QByteArray::number(code) + '\n';
    const char sep = request.separator;
    if (!entry)
        return rprt;

    QList<QByteArray> values; // plain: one per line; extended: labelled
    if (code == Ok) {
        switch (entry->values) {
        case Values::Position:
            if (position) {
                // The compass heading the controller means, as the Antenna window shows.
                const QByteArray az = degrees(compassHeading(position->azimuth.value_or(0)), 2);
                const QByteArray el = degrees(position->elevation.value_or(0), 2);
                values = sep ? QList<QByteArray>{"Azimuth: " + az, "Elevation: " + el}
                             : QList<QByteArray>{az, el};
            }
            break;
        case Values::Info:
            values = {sep ? QByteArray("Info: ") + Info : QByteArray(Info)};
            break;
        case Values::DumpState: {
            const QByteArray minAz = degrees(MinAzimuth, 6);
            const QByteArray maxAz = degrees(request.range.maxAzimuth, 6);
            const QByteArray minEl = degrees(MinElevation, 6);
            const QByteArray maxEl = degrees(MaxElevation, 6);
            if (sep) {
                values = {"rotctld Protocol Ver: 1",
                          "Rotor Model: " + QByteArray::number(ModelNumber),
                          "Minimum Azimuth: " + minAz,
                          "Maximum Azimuth: " + maxAz,
                          "Minimum Elevation: " + minEl,
                          "Maximum Elevation: " + maxEl,
                          "South Zero: 0",
                          "rot_type=AzEl",
                          "done"};
            } else {
                values = {"1",
                          QByteArray::number(ModelNumber),
                          "min_az=" + minAz,
                          "max_az=" + maxAz,
                          "min_el=" + minEl,
                          "max_el=" + maxEl,
                          "south_zero=0",
                          "rot_type=AzEl",
                          "done"};
            }
            break;
        }
        case Values::None:
            break;
        }
    }

    if (!sep) {
        // The plain reply: values alone when there are any, else the code.
        if (values.isEmpty())
            return rprt;
        return values.join('\n') + '\n';
    }
    QByteArray out = entry->longName;
    out += ':';
    if (entry->arguments > 0 && !request.arguments.isEmpty())
        out += ' ' + request.arguments;
    for (const QByteArray &v : values)
        out += sep + v;
    return out + sep + rprt;
}

std::optional<QByteArray> localReply(const Request &request)
{
    if (request.code != Ok)
        return formatReply(request, request.code);
    const Entry *entry = entryFor(request.command);
    if (entry && entry->controller)
        return std::nullopt;
    return formatReply(request, entry ? entry->code : Ok);
}

} // namespace pivotrix::rotctl
