#include "link/settingsfile.h"

#include "link/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace pivotrix::settings {
namespace {

// Where a store puts the port: the key Settings::port is read from.
const QByteArray SectionName = "Communication";
const QByteArray KeyName = "Port";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Parsing works on views of the file's bytes: a line is looked at several times
// per load or store, and copying each one cost more than the parsing.
QByteArrayView stripBlanks(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// One line of the file: where its text lies, without the line break. CR, LF and
// CR LF each end a line, as they do for the platform's own INI reader.
struct Line
{
    qsizetype begin;
    qsizetype end;  // exclusive, before the line break
    qsizetype next; // start of the following line
};

bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Calls visit(line, text) for each line of the file in turn, text being the line
// without its break, until visit returns false. Editors on Windows like to start a
// UTF-8 file with a byte-order mark: the first line's text is without it. The breaks
// are found with memchr, each kind in one pass over the file, and no list of lines is
// made: looking at each byte here, and growing a list, cost more than the rest of a
// load or a store.
template <typename Visit> void forEachLine(const QByteArray &c, Visit &&visit)
{
    const char *const begin = c.constData();
    const char *const end = begin + c.size();
    const auto find = [end](const char *from, char byte) {
        const void *at = std::memchr(from, byte, size_t(end - from));
        return at ? static_cast<const char *>(at) : end;
    };
    const char *lf = find(begin, '\n');
    const char *cr = find(begin, '\r');
    for (const char *pos = begin; pos < end;) {
        if (lf < pos)
            lf = find(pos, '\n');
        if (cr < pos)
            cr = find(pos, '\r');
        const char *const lineEnd = std::min(lf, cr);
        const char *next = lineEnd;
        if (next < end)
            next += *next == '\r' && next + 1 < end && next[1] == '\n' ? 2 : 1;
        QByteArrayView text(pos, lineEnd - pos);
        if (pos == begin && text.startsWith("\xEF\xBB\xBF"))
            text = text.sliced(3);
        if (!visit(Line{pos - begin, lineEnd - begin, next - begin}, text))
            return;
        pos = next;
    }
}

enum class Kind { Other, Section, Key };

struct Parsed
{
    Kind kind = Kind::Other;
    QByteArrayView name;  // section or key name, stripped
    QByteArrayView value; // key value, stripped
};

Parsed parseLine(QByteArrayView raw)
{
    const QByteArrayView s = stripBlanks(raw);
    if (s.isEmpty() || s.startsWith(';'))
        return {};
    if (s.startsWith('[')) {
        const qsizetype close = s.indexOf(']');
        if (close < 0)
            return {};
        return {Kind::Section, stripBlanks(s.sliced(1, close - 1)), {}};
    }
    const qsizetype eq = s.indexOf('=');
    if (eq <= 0)
        return {};
    return {Kind::Key, stripBlanks(s.first(eq)), stripBlanks(s.sliced(eq + 1))};
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where Communication/Port stands: the line that holds it, and the last non-blank line
// of the first such section, after which a missing key is added.
struct PortPlace
{
    std::optional<Line> key;
    std::optional<Line> sectionEnd;
};

PortPlace findKey(const QByteArray &content)
{
    PortPlace place;
    bool inSection = false; // in any Communication section
    bool inFirst = false;   // in the first one
    forEachLine(content, [&](const Line &line, QByteArrayView text) {
        const Parsed p = parseLine(text);
        if (p.kind == Kind::Section) {
            inSection = sameName(p.name, SectionName);
            inFirst = inSection && !place.sectionEnd;
            if (inFirst)
                place.sectionEnd = line;
        } else if (inSection) {
            if (p.kind == Kind::Key && sameName(p.name, KeyName)) {
                place.key = line;
                return false;
            }
            if (inFirst && !stripBlanks(text).isEmpty())
                place.sectionEnd = line;
        }
        return true;
    });
    return place;
}

// The file's own line break, from its first line; CR LF for a file without one.
QByteArray lineBreakOf(const QByteArray &content)
{
    QByteArray br = "\r\n";
    forEachLine(content, [&](const Line &first, QByteArrayView) {
        if (first.end < content.size())
            br = content.mid(first.end, first.next - first.end);
        return false;
    });
    return br;
}

} // namespace

namespace {

// How each type of value is read from the text after '='.
void readInto(QByteArrayView text, QString &value)
{
    value = QString::fromUtf8(text);
}

void readInto(QByteArrayView text, bool &value)
{
    const auto is = [text = text.trimmed()](const char *word) { return sameName(text, word); };
    value = !(is("0") || is("false") || is("no") || is("off"));
}

void readInto(QByteArrayView text, std::optional<int> &value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    value = ok ? std::optional(number) : std::nullopt;
}

} // namespace

Settings parse(const QByteArray &content)
{
    Settings settings;
    unsigned found = 0; // one bit for each key already read: the first line counts
    QByteArrayView section;
    forEachLine(content, [&](const Line &, QByteArrayView text) {
        const Parsed p = parseLine(text);
        if (p.kind == Kind::Section)
            section = p.name;
        if (p.kind != Kind::Key)
            return true;
        unsigned bit = 1;
        settings.forEachKey([&](const char *sectionName, const char *keyName, auto &value) {
            if (!(found & bit) && sameName(section, sectionName) && sameName(p.name, keyName)) {
                found |= bit;
                readInto(p.value, value);
            }
            bit <<= 1;
        });
        return true;
    });
    return settings;
}

QByteArray withPort(const QByteArray &content, const QString &port)
{
    const QByteArray br = lineBreakOf(content);
    const PortPlace place = findKey(content);
    QByteArray out = content;
    if (place.key) {
        const Line &l = *place.key;
        const QByteArray text = content.mid(l.begin, l.end - l.begin);
        // The same port again keeps its bytes: a name that is no valid UTF-8 reads with
        // replacement characters, and writing those back would change the name.
        if (QString::fromUtf8(parseLine(text).value) == port)
            return out;
        // Keep the key as the operator spelled it; replace what follows it.
        const qsizetype eq = text.indexOf('=');
        QByteArray key = text.left(eq);
        while (!key.isEmpty() && isBlank(key.back()))
            key.chop(1);
        out.replace(l.begin, l.end - l.begin, key + '=' + port.toUtf8());
        return out;
    }
    const QByteArray keyLine = KeyName + '=' + port.toUtf8();
    if (place.sectionEnd) {
        const Line &l = *place.sectionEnd;
        if (l.end == content.size()) {
            // The section's line is the file's last and no break ends it: without one
            // the key would join that line.
            out.append(br + keyLine + br);
        } else {
            // The key takes the break of the line before it: a lone CR put in front of
            // the LF of a following blank line would make one CR LF of the two.
            out.insert(l.next, keyLine + content.mid(l.end, l.next - l.end));
        }
        return out;
    }
    if (!out.isEmpty() && !isBreak(out.back()))
        out.append(br);
    out.append('[' + SectionName + ']' + br + keyLine + br);
    return out;
}

QString filePath()
{
    const QString app = QCoreApplication::applicationName();
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty())
        return QCoreApplication::applicationDirPath() + u'/' + app + QStringLiteral(".cfg");
    return dir + u'/' + app + u'/' + app + QStringLiteral(".cfg");
}

Settings load(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path))
        return {};
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Unable to open file \"%1\"\n\n%2")
                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    return parse(file.readAll());
}

namespace {

// Why a folder could not be made: the nearest part of its path that exists says.
QString folderProblem(const QString &folder)
{
    QFileInfo part(folder);
    while (!part.exists() && part.absoluteFilePath() != part.absolutePath())
        part = QFileInfo(part.absolutePath());
    const QString native = QDir::toNativeSeparators(part.absoluteFilePath());
    if (!part.isDir())
        return QStringLiteral("\"%1\" is a file, not a folder.").arg(native);
    if (!part.isWritable())
        return QStringLiteral("There is no permission to create a folder in \"%1\".").arg(native);
    return QStringLiteral("The system refused to create it.");
}

// The operator's message: the exact first line, then what the system said.
[[noreturn]] void failWithCause(const QString &first, const QString &cause)
{
    fail(first + QStringLiteral("\n\n") + cause);
}

} // namespace

void storePort(const QString &path, const QString &port)
{
    if (port.contains(u'\r') || port.contains(u'\n'))
        fail(QStringLiteral("A port name cannot contain a line break; it was not stored"));
    const QString native = QDir::toNativeSeparators(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        failWithCause(QStringLiteral("Could not create directory \"%1\"")
                          .arg(QDir::toNativeSeparators(folder)),
                      folderProblem(folder));

    QByteArray old;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            failWithCause(QStringLiteral("Unable to open file \"%1\"").arg(native),
                          existing.errorString());
        old = existing.readAll();
        existing.close();
    }
    // Written to a temporary file and renamed over the old one only once every byte
    // is written: a crash, a full disk or a size limit leaves the old file as it was.
    // Unbuffered, so that a failed write shows at the write: a buffered one would only
    // fail in the commit's flush, which renames the cut file all the same.
    QSaveFile file(path);
    const auto failed = [&file, &native] {
        const QString reason = file.errorString();
        file.cancelWriting();
        failWithCause(QStringLiteral("Unable to create file \"%1\"").arg(native),
                      QStringLiteral("The settings were not changed: %1.").arg(reason));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failed();
    const QByteArray content = withPort(old, port);
    // A write cut short says why only when the next one fails.
    for (qsizetype done = 0; done < content.size();) {
        const qint64 n = file.write(content.constData() + done, content.size() - done);
        if (n <= 0)
            failed();
        done += n;
    }
    if (!file.commit())
        failed();
}

} // namespace pivotrix::settings
