// Storing a port in an arbitrary settings file. Input: the first line is the port
// (its CRs dropped), the rest is the file's content.
#include "fuzzcheck.h"
#include "link/settingsfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using pivotrix::settings::parse;
using pivotrix::settings::withPort;

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Reading strips blanks (space, tab) around the value, nothing else.
QString stripBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The file's lines with their breaks, as views of its bytes (CR, LF and CR LF each
// end a line): the checks run on every input, so they must not copy each line.
template <typename Visit> void forEachLine(QByteArrayView c, Visit &&visit)
{
    for (qsizetype pos = 0; pos < c.size();) {
        qsizetype next = pos;
        while (next < c.size() && c[next] != '\r' && c[next] != '\n')
            ++next;
        if (next < c.size())
            next += c.sliced(next).startsWith("\r\n") ? 2 : 1;
        visit(pos, c.sliced(pos, next - pos));
        pos = next;
    }
}

// A key line naming Port, in any letter case, blanks around the name allowed.
bool isPortKeyLine(QByteArrayView line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    QByteArrayView name = line.first(eq);
    while (!name.isEmpty() && (name.front() == ' ' || name.front() == '\t'))
        name = name.sliced(1);
    while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t'))
        name.chop(1);
    return name.compare("Port", Qt::CaseInsensitive) == 0;
}

qsizetype commonPrefix(QByteArrayView a, QByteArrayView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

qsizetype commonSuffix(QByteArrayView a, QByteArrayView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

bool equalsJoined(QByteArrayView whole, std::initializer_list<QByteArrayView> parts)
{
    for (const QByteArrayView part : parts) {
        if (!whole.startsWith(part))
            return false;
        whole = whole.sliced(part.size());
    }
    return whole.isEmpty();
}

// What is left of the stored file once the line holding the port is taken out must
// be the original with at most its own Port line taken out too, or the original with
// a line break and a new [Communication] header added at its end.
bool onlyPortLineTouched(const QByteArray &content, const QByteArray &stored,
                         const QByteArray &port)
{
    QByteArray rest;
    rest.reserve(stored.size());
    int linesWithPort = 0;
    forEachLine(stored, [&](qsizetype, QByteArrayView line) {
        if (line.contains(port))
            ++linesWithPort;
        else
            rest += line;
    });
    if (linesWithPort != 1)
        return false;
    if (rest == content)
        return true;
    for (const QByteArrayView br :
         {QByteArrayView("\r\n"), QByteArrayView("\n"), QByteArrayView("\r")}) {
        const QByteArrayView header = "[Communication]";
        if (equalsJoined(rest, {content, br}) || equalsJoined(rest, {content, header, br}) ||
            equalsJoined(rest, {content, br, header, br}))
            return true;
    }
    // The Port line changed in place: the original less one whole Port line.
    const qsizetype removed = content.size() - rest.size();
    if (removed <= 0)
        return false;
    const qsizetype prefix = commonPrefix(content, rest);
    const qsizetype suffix = commonSuffix(content, rest);
    bool found = false;
    forEachLine(content, [&](qsizetype begin, QByteArrayView line) {
        const qsizetype next = begin + line.size();
        found = found || (line.size() == removed && begin <= prefix &&
                          content.size() - next <= suffix && isPortKeyLine(line));
    });
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    const QByteArray content = nl < 0 ? QByteArray() : input.mid(nl + 1);
    QString port = QString::fromUtf8(input.left(nl < 0 ? input.size() : nl));
    port.remove(u'\r');

    // Text decoding drops a byte-order mark at the start of a value; no port name
    // starts with one.
    if (stripBlanks(port).startsWith(QChar(0xFEFF)))
        return 0;

    // The port reads back as stored, blanks around it aside.
    const QByteArray stored = withPort(content, port);
    FUZZ_CHECK(parse(stored).port == stripBlanks(port));
    // Storing the same port again changes nothing.
    FUZZ_CHECK(withPort(stored, port) == stored);

    // A port text the content does not hold marks exactly the line that was written.
    QByteArray marker;
    for (int n = 0; marker.isEmpty() || content.contains(marker); ++n)
        marker = "port#" + QByteArray::number(n);
    const QString markerPort = QString::fromLatin1(marker);
    const QByteArray marked = withPort(content, markerPort);
    FUZZ_CHECK(parse(marked).port == markerPort);
    FUZZ_CHECK(onlyPortLineTouched(content, marked, marker));
    // A second store replaces the first one's port rather than adding a line. Where the
    // file held this very port already, the store kept its bytes (blanks around the
    // '=' too), and the second store writes the key line in its own spelling instead.
    const QByteArray again = withPort(marked, port);
    if (stored != content) {
        FUZZ_CHECK(again == stored);
    } else {
        FUZZ_CHECK(parse(again).port == stripBlanks(port));
        FUZZ_CHECK(again.count('\n') == marked.count('\n') &&
                   again.count('\r') == marked.count('\r'));
    }
    return 0;
}
