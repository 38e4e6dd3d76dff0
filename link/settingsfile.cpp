#include "link/settingsfile.h"

#include "link/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

QList<Line> splitLines(const QByteArray &c)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < c.size()) {
        qsizetype end = pos;
        while (end < c.size() && !isBreak(c[end]))
            ++end;
        qsizetype next = end;
        if (next < c.size())
            next += c[next] == '\r' && next + 1 < c.size() && c[next + 1] == '\n' ? 2 : 1;
        lines.append({pos, end, next});
        pos = next;
    }
    return lines;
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

// The text of line i, without its line break.
QByteArrayView lineText(const QByteArray &content, const QList<Line> &lines, qsizetype i)
{
    const QByteArrayView text =
        QByteArrayView(content).sliced(lines[i].begin, lines[i].end - lines[i].begin);
    // Editors on Windows like to start a UTF-8 file with a byte-order mark.
    if (i == 0 && text.startsWith("\xEF\xBB\xBF"))
        return text.sliced(3);
    return text;
}

// Index of the line that holds Communication/Port, or -1. Also
// reports the last non-blank line of the first such section (-1 when there is none),
// after which a missing key is added.
qsizetype findKey(const QByteArray &content, const QList<Line> &lines, qsizetype *sectionEnd)
{
    bool inSection = false; // in any Communication section
    bool inFirst = false;   // in the first one
    *sectionEnd = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView text = lineText(content, lines, i);
        const Parsed p = parseLine(text);
        if (p.kind == Kind::Section) {
            inSection = sameName(p.name, SectionName);
            inFirst = inSection && *sectionEnd < 0;
            if (inFirst)
                *sectionEnd = i;
        } else if (inSection) {
            if (p.kind == Kind::Key && sameName(p.name, KeyName))
                return i;
            if (inFirst && !stripBlanks(text).isEmpty())
                *sectionEnd = i;
        }
    }
    return -1;
}

// The file's own line break, from its first line; CR LF for a file without one.
QByteArray lineBreakOf(const QByteArray &content, const QList<Line> &lines)
{
    if (lines.isEmpty() || lines.first().end == content.size())
        return "\r\n";
    return content.mid(lines.first().end, lines.first().next - lines.first().end);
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
    const QList<Line> lines = splitLines(content);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView text = lineText(content, lines, i);
        const Parsed p = parseLine(text);
        if (p.kind == Kind::Section)
            section = p.name;
        if (p.kind != Kind::Key)
            continue;
        unsigned bit = 1;
        settings.forEachKey([&](const char *sectionName, const char *keyName, auto &value) {
            if (!(found & bit) && sameName(section, sectionName) && sameName(p.name, keyName)) {
                found |= bit;
                readInto(p.value, value);
            }
            bit <<= 1;
        });
    }
    return settings;
}

QByteArray withPort(const QByteArray &content, const QString &port)
{
    const QList<Line> lines = splitLines(content);
    const QByteArray br = lineBreakOf(content, lines);
    qsizetype sectionEnd;
    const qsizetype i = findKey(content, lines, &sectionEnd);
    QByteArray out = content;
    if (i >= 0) {
        const Line &l = lines[i];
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
    if (sectionEnd >= 0) {
        const Line &l = lines[sectionEnd];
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
