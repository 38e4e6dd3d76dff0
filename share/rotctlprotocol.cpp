#include "share/rotctlprotocol.h"

#include <QList>

#include <cmath>

namespace pivotrix::rotctl {
namespace {

// The rotator model the daemon reports: hamlib's GS-232B, what the controller speaks.
constexpr int ModelNumber = 603;
constexpr char Info[] = "Pivotrix GS-232 controller";

struct Entry
{
    char shortName;
    const char *longName;
    Command command;
};

constexpr Entry Commands[] = {
    {'p', "get_pos", Command::GetPos},     {'P', "set_pos", Command::SetPos},
    {'S', "stop", Command::Stop},          {'K', "park", Command::Park},
    {'_', "get_info", Command::GetInfo},   {'q', "quit", Command::Quit},
    {0, "dump_state", Command::DumpState},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QList<QByteArray> tokens(QByteArrayView text)
{
    QList<QByteArray> out;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            out.append(text.sliced(start, i - start).toByteArray());
    }
    return out;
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

std::optional<double> number(const QByteArray &token)
{
    bool ok = false;
    const double value = token.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const char *longName(Command command)
{
    for (const Entry &e : Commands) {
        if (e.command == command)
            return e.longName;
    }
    return "";
}

QByteArray degrees(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

} // namespace

Request parseRequest(QByteArrayView line)
{
    Request r;
    if (line.endsWith('\r'))
        line.chop(1);
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    line = line.sliced(i);
    if (!line.isEmpty() && (line[0] == '+' || line[0] == ';' || line[0] == '|')) {
        r.separator = line[0] == '+' ? '\n' : line[0];
        line = line.sliced(1);
    }
    if (line.isEmpty())
        return r;

    QByteArrayView name;
    QByteArrayView rest;
    if (line[0] == '\\') {
        qsizetype end = 1;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        name = line.sliced(1, end - 1);
        rest = line.sliced(end);
    } else {
        name = line.first(1);
        rest = line.sliced(1);
    }

    r.command = Command::Unknown;
    for (const Entry &e : Commands) {
        if ((name.size() == 1 && e.shortName != 0 && name[0] == e.shortName) ||
            name == QByteArrayView(e.longName)) {
            r.command = e.command;
            break;
        }
    }
    if (r.command == Command::Unknown) {
        r.code = plausibleName(name) ? NotImplemented : InvalidParam;
        return r;
    }
    if (r.command != Command::SetPos)
        return r;

    const QList<QByteArray> args = tokens(rest);
    r.arguments = args.mid(0, 2).join(' ');
    if (args.size() < 2) {
        r.code = InvalidParam;
        return r;
    }
    const std::optional<double> az = number(args[0]);
    const std::optional<double> el = number(args[1]);
    if (!az || !el || *az < MinAzimuth || *az > MaxAzimuth || *el < MinElevation ||
        *el > MaxElevation) {
        r.code = InvalidParam;
        return r;
    }
    r.target.azimuth = int(std::lround(*az)) % 360;
    r.target.elevation = int(std::lround(*el));
    return r;
}

QByteArray controllerCommand(const Request &request)
{
    if (request.code != Ok)
        return {};
    switch (request.command) {
    case Command::GetPos:
        return "C2";
    case Command::SetPos:
        return 'W' + QByteArray::number(request.target.azimuth).rightJustified(3, '0') + ' ' +
               QByteArray::number(request.target.elevation).rightJustified(3, '0');
    case Command::Stop:
        return "S";
    default:
        return {};
    }
}

QByteArray formatReply(const Request &request, int code, std::optional<Position> position)
{
    const Command command = request.command;
    if (command == Command::Blank || command == Command::Quit)
        return {};
    const QByteArray rprt = "RPRT " + QByteArray::number(code) + '\n';
    const char sep = request.separator;
    if (command == Command::Unknown)
        return rprt;

    QList<QByteArray> values; // plain: one per line; extended: labelled
    if (code == Ok) {
        switch (command) {
        case Command::GetPos:
            if (position) {
                const QByteArray az = degrees(position->azimuth, 2);
                const QByteArray el = degrees(position->elevation, 2);
                values = sep ? QList<QByteArray>{"Azimuth: " + az, "Elevation: " + el}
                             : QList<QByteArray>{az, el};
            }
            break;
        case Command::GetInfo:
            values = {sep ? QByteArray("Info: ") + Info : QByteArray(Info)};
            break;
        case Command::DumpState:
            if (sep) {
                values = {"rotctld Protocol Ver: 1",
                          "Rotor Model: " + QByteArray::number(ModelNumber),
                          "Minimum Azimuth: " + degrees(MinAzimuth, 6),
                          "Maximum Azimuth: " + degrees(MaxAzimuth, 6),
                          "Minimum Elevation: " + degrees(MinElevation, 6),
                          "Maximum Elevation: " + degrees(MaxElevation, 6),
                          "South Zero: 0",
                          "rot_type=AzEl",
                          "done"};
            } else {
                values = {"1",
                          QByteArray::number(ModelNumber),
                          "min_az=" + degrees(MinAzimuth, 6),
                          "max_az=" + degrees(MaxAzimuth, 6),
                          "min_el=" + degrees(MinElevation, 6),
                          "max_el=" + degrees(MaxElevation, 6),
                          "south_zero=0",
                          "rot_type=AzEl",
                          "done"};
            }
            break;
        default:
            break;
        }
    }

    if (!sep) {
        // The plain reply: values alone when there are any, else the code.
        if (values.isEmpty())
            return rprt;
        return values.join('\n') + '\n';
    }
    QByteArray out = longName(command);
    out += ':';
    if (command == Command::SetPos && !request.arguments.isEmpty())
        out += ' ' + request.arguments;
    for (const QByteArray &v : values)
        out += sep + v;
    return out + sep + rprt;
}

std::optional<QByteArray> localReply(const Request &request)
{
    if (request.code != Ok)
        return formatReply(request, request.code);
    switch (request.command) {
    case Command::Park:
        // The controller has no park position.
        return formatReply(request, NotAvailable);
    case Command::GetPos:
    case Command::SetPos:
    case Command::Stop:
        return std::nullopt;
    default:
        return formatReply(request, Ok);
    }
}

} // namespace pivotrix::rotctl
