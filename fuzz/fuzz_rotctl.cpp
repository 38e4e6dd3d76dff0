// The rotator daemon's requests. Input: what a client sends, cut into lines at LF or CR
// as the server does (a line past the bound is not read); every request of every line
// is read, for a controller that stops at 360 and for one that turns 450, turned into a
// controller command and answered with every code the queue can give.
#include "fuzzcheck.h"
#include "share/rotctlprotocol.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

using namespace pivotrix::rotctl;

namespace {

bool isInteger(QByteArrayView text)
{
    if (text.startsWith('-'))
        text = text.sliced(1);
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool threeDigits(QByteArrayView text, int highest)
{
    return text.size() == 3 && isInteger(text) && text.toInt() <= highest;
}

void checkCommand(const Request &request, const QByteArray &command, const Range &range)
{
    if (command.isEmpty())
        return;
    FUZZ_CHECK(request.code == Ok);
    if (command == "C2") {
        FUZZ_CHECK(request.command == Command::GetPos);
    } else if (command == "S") {
        FUZZ_CHECK(request.command == Command::Stop);
    } else if (command.size() == 1) {
        FUZZ_CHECK(request.command == Command::Move);
        FUZZ_CHECK(QByteArrayView("LRUD").contains(command[0]));
    } else {
        // Waaa eee: a heading and an elevation the controller takes, past 359 only on a
        // rotator that turns that far.
        FUZZ_CHECK(request.command == Command::SetPos);
        FUZZ_CHECK(command.size() == 8 && command[0] == 'W' && command[4] == ' ');
        FUZZ_CHECK(threeDigits(command.mid(1, 3), range.maxAzimuth > 360 ? range.maxAzimuth : 359));
        FUZZ_CHECK(threeDigits(command.mid(5, 3), 180));
    }
}

void checkReply(const Request &request, const QByteArray &reply)
{
    if (request.command == Command::Blank || request.command == Command::Quit) {
        FUZZ_CHECK(reply.isEmpty());
        return;
    }
    FUZZ_CHECK(reply.endsWith('\n'));
    // The plain reply's lines, or the extended reply's fields.
    const char sep = request.separator ? request.separator : '\n';
    QList<QByteArray> fields = reply.chopped(1).split(sep);
    const bool extended = request.separator != 0;
    if (extended && request.command != Command::Unknown)
        FUZZ_CHECK(fields.first().contains(':'));
    for (const QByteArray &f : fields) {
        if (f.startsWith("RPRT "))
            FUZZ_CHECK(isInteger(f.sliced(5)));
    }
    // An extended reply, and a plain one that carries no values, ends in its code.
    if (extended || request.command == Command::Unknown || request.code != Ok)
        FUZZ_CHECK(fields.last().startsWith("RPRT "));
    if (request.code != Ok)
        FUZZ_CHECK(fields.last() == "RPRT " + QByteArray::number(request.code));
}

void checkLine(QByteArrayView line, const Range &range)
{
    const QList<Request> requests = parseLine(line, range);
    FUZZ_CHECK(!requests.isEmpty());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const Request &request = requests[i];
        // Only the last may end the line; only a line of blanks is one Blank request.
        if (request.command == Command::Unknown || request.command == Command::Quit)
            FUZZ_CHECK(i == requests.size() - 1);
        if (request.command == Command::Blank)
            FUZZ_CHECK(requests.size() == 1 || request.separator != 0);
        const QByteArray command = controllerCommand(request);
        checkCommand(request, command, range);
        if (const std::optional<QByteArray> local = localReply(request)) {
            FUZZ_CHECK(command.isEmpty());
            checkReply(request, *local);
            continue;
        }
        FUZZ_CHECK(!command.isEmpty());
        for (const int code : {Ok, Timeout, IoError}) {
            const std::optional<pivotrix::PositionReply> position =
                code == Ok && command == "C2" ? std::optional(pivotrix::PositionReply{-5, 180})
                                              : std::nullopt;
            checkReply(request, formatReply(request, code, position));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start);
        start = end + 1;
        if (line.size() > MaxRequestBytes)
            break;
        checkLine(line, Range{});
        checkLine(line, Range::forCapability(450));
    }
    return 0;
}
