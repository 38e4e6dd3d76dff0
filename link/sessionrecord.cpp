/*
 * Keeps a plain-text record of each session on disk and prunes old ones. start() opens a new file
 * and writes its header; addSent(), addReceived() and addEvent() then pass finished lines to
 * add(), which writes them at once or, between beginBatch() and endBatch(), collects them in
 * m_pending for one write. Whether m_file is open is the state the methods share: the add methods
 * do nothing while it is closed, and a failed write() closes it through stop(). File names carry
 * the UTC start time, by which pruneRecords() recognises and orders them.
 */
#include "link/sessionrecord.h"

#include "link/logtext.h"
#include "link/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace pivotrix {
namespace {

const QString Suffix = QStringLiteral(".log");
// Who a line is when no tracker asked: what the operator sent and typed, and what the
// controller said.
const QString Operator = QStringLiteral("operator");
const QString Controller = QStringLiteral("controller");

// What recordFileName() gives, and nothing else: the folder may hold the operator's
// own files.
const QRegularExpression &recordName()
{
    // The port part allows the same characters that recordFileName() leaves in place, so the two
    // must change together. The number start() may insert fits as well, as in "..._ttyUSB0-2.log".
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ_[A-Za-z0-9._-]*\\.log$"));
    return re;
}

} // namespace

QString recordFolder()
{
    const QString app = QCoreApplication::applicationName();
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + app +
           QStringLiteral("/records");
#else
    // Qt knows no state folder: the XDG rule, an absolute XDG_STATE_HOME or ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as an empty string, which is not absolute, so it takes the fallback
    // just as a relative path does.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + u'/' + app;
#endif
}

RecordOptions recordOptions(const settings::Settings &settings)
{
    // The limits and the program name keep their defaults from RecordOptions: 200,000,000 bytes
    // and 90 days.
    RecordOptions options;
    options.folder = recordFolder();
    options.enabled = settings.recordEnabled;
    return options;
}

QString recordFileName(const QDateTime &startUtc, const QString &port)
{
    // "pts/4" says more than "4"; a stable name says enough by itself.
    const QFileInfo info(port);
    const QString folder = info.dir().dirName();
    QString name = info.fileName();
    // Holds just for a port in a folder directly under /dev: "/dev/pts/4" gives "pts_4".
    // "/dev/ttyUSB0" compares "/dev" with "/dev/dev" and stays "ttyUSB0", and a link in
    // /dev/serial/by-id keeps its bare name.
    if (QDir::cleanPath(info.absolutePath()) == QStringLiteral("/dev/") + folder &&
        folder != u"serial")
        name.prepend(folder + u'_');
    for (QChar &c : name) {
        // ASCII ranges rather than QChar::isLetterOrNumber(), which would let through letters that
        // recordName() does not match, and pruning would then pass over the file.
        const bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (!plain)
            c = u'_';
    }
    return startUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + u'Z' + u'_' +
           name.left(64) + Suffix;
}

int pruneRecords(const QString &folder, qint64 keepBytes, std::chrono::hours keepAge,
                 const QDateTime &now)
{
    QFileInfoList records;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        if (recordName().match(f.fileName()).hasMatch())
            records.append(f);
    qint64 total = 0;
    for (const QFileInfo &f : records)
        total += f.size();
    const QDateTime oldest = now.addSecs(-std::chrono::seconds(keepAge).count());
    int removed = 0;
    // Named by their start time: the name's order is their age.
    for (const QFileInfo &f : records) {
        // Both limits must hold before the loop stops. With keepBytes at 200 MB and young records
        // of 90, 80 and 70 MB, the total of 240 MB removes the first, and the remaining 150 MB
        // ends the loop. Age is taken from the last change to the file, not from the start time in
        // its name.
        if (total <= keepBytes && f.lastModified() >= oldest)
            break;
        if (QFile::remove(f.absoluteFilePath())) {
            // Subtracted only after a successful removal: a file that stays on disk still counts
            // towards the total.
            total -= f.size();
            ++removed;
        }
    }
    return removed;
}

SessionRecord::SessionRecord(RecordOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{}

SessionRecord::~SessionRecord()
{
    // Lines of a batch still under way are written while m_file is open; the QFile member closes
    // itself afterwards.
    endBatch();
}

QString SessionRecord::currentPath() const
{
    return m_file.isOpen() ? m_file.fileName() : QString();
}

void SessionRecord::pruneOldRecords()
{
    if (m_options.enabled)
        pruneRecords(m_options.folder, m_options.keepBytes, m_options.keepAge,
                     QDateTime::currentDateTimeUtc());
}

QString recordLine(const QString &time, QChar mark, const QString &who, const QString &text)
{
    return time + u' ' + mark + QStringLiteral(" [") + who + QStringLiteral("] ") + text + u'\n';
}

// A date's text costs a batch of lines more than the lines themselves: it is made once
// a second, and within the second only its milliseconds change.
QString SessionRecord::timeNow()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down also before 1970, where integer division rounds towards zero: -1 ms gives second
    // -1 and milli 999, so milli stays within 0 to 999.
    const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    const int milli = int(ms - second * 1000);
    if (second != m_timeSecond) {
        m_timeText = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
        // Only the usual shape, "...:ss.zzzZ", is kept for the second.
        const bool shaped = m_timeText.size() > 5 && m_timeText.endsWith(u'Z') &&
                            m_timeText.at(m_timeText.size() - 5) == u'.';
        // For another shape the smallest qint64 is stored, which no real second equals, so the
        // next call builds the text anew instead of patching digits at the wrong place.
        m_timeSecond = shaped ? second : std::numeric_limits<qint64>::min();
        return m_timeText;
    }
    // The last four characters are "zzzZ", so this points at the first millisecond digit; 250 ms
    // becomes '2', '5', '0'. data() detaches a shared string, so texts returned earlier keep their
    // time.
    QChar *digits = m_timeText.data() + m_timeText.size() - 4;
    digits[0] = QChar(char16_t(u'0' + milli / 100));
    digits[1] = QChar(char16_t(u'0' + milli / 10 % 10));
    digits[2] = QChar(char16_t(u'0' + milli % 10));
    return m_timeText;
}

void SessionRecord::start(const QString &port, const LineSettings &line)
{
    stop();
    if (!m_options.enabled)
        return;
    const QDir folder(m_options.folder);
    if (!folder.mkpath(QStringLiteral("."))) {
        emit failed(QStringLiteral("Could not create directory \"%1\" for the session record, "
                                   "so this session is not recorded. The log and the port go "
                                   "on as before.")
                        .arg(QDir::toNativeSeparators(m_options.folder)));
        return;
    }
    const QDateTime startTime = QDateTime::currentDateTimeUtc();
    const QString base = recordFileName(startTime, port);
    // Two openings within a second: the second gets a number; a record never overwrites
    // another.
    for (int n = 1; n < 1000; ++n) {
        // Each try starts from base, so the numbers do not pile up: "..._ttyUSB0.log", then
        // "..._ttyUSB0-2.log", then "-3".
        QString name = base;
        if (n > 1)
            name.insert(name.size() - Suffix.size(), u'-' + QString::number(n));
        m_file.setFileName(folder.filePath(name));
        // NewOnly makes the check for an existing file and its creation one step. Unbuffered lets
        // a failed write show in write() itself rather than at a later flush.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            const LineTexts texts = toTexts(line);
            // One arg() call with all the texts replaces the markers in a single pass, so a "%1"
            // inside a port name is left as it is.
            write(QStringLiteral("# %1 session record\n"
                                 "# program: %2\n"
                                 "# port: %3\n"
                                 "# line: %4 bit/s, %5 data bits, parity %6, %7 stop bits, "
                                 "flow control %8\n"
                                 "# started: %9\n"
                                 "# time (UTC), > sent, < received, # note, * event, [who], "
                                 "text\n")
                      .arg(QCoreApplication::applicationName(), m_options.program, port,
                           texts.baudRate, texts.dataBits, texts.parity, texts.stopBits,
                           texts.flowControl, startTime.toString(Qt::ISODateWithMs))
                      .toUtf8());
            // A header that cannot be written has already closed the file and emitted failed()
            // inside write(), so started() must not follow.
            if (m_file.isOpen())
                emit started(m_file.fileName());
            return;
        }
        // Another number helps only when the name is taken. For any other cause, such as a folder
        // without write permission, the loop ends at once and the message names this file.
        if (m_file.error() != QFileDevice::OpenError || !m_file.exists())
            break;
    }
    emit failed(QStringLiteral("Unable to create file \"%1\" for the session record, so this "
                               "session is not recorded. The log and the port go on as "
                               "before.\n\n%2")
                    .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
}

void SessionRecord::addSent(const QString &line, const QString &origin)
{
    if (m_file.isOpen())
        add(recordLine(timeNow(), u'>', origin.isEmpty() ? Operator : origin, line));
}

void SessionRecord::addReceived(const QString &lines, const QString &origin)
{
    if (!m_file.isOpen())
        return;
    // One time for the lines of one read: they came together.
    const QString time = timeNow();
    // Has to give the same layout as recordLine(), put together once here instead of for each
    // line.
    const QString mark = QStringLiteral(" < [%1] ").arg(origin.isEmpty() ? Controller : origin);
    QString marked;
    // Room for the text plus one prefix per line: the time has 24 characters and " < [controller]
    // " has 16, so three lines of 30 characters in all reserve 30 + 3 * 40 = 150.
    marked.reserve(lines.size() + lines.count(u'\n') * (time.size() + mark.size()));
    forEachLoggedLine(lines, [&](QStringView, QStringView text) {
        marked += time;
        marked += mark;
        marked += text;
    });
    if (!marked.endsWith(u'\n'))
        marked += u'\n';
    add(marked);
}

void SessionRecord::addEvent(const QString &event)
{
    if (m_file.isOpen())
        add(recordLine(timeNow(), u'*', QStringLiteral("event"), event));
}

bool SessionRecord::addNote(const QString &note)
{
    if (!m_file.isOpen())
        return false;
    // Goes past add() and any batch, because the result must be known now: write() closes the file
    // when it fails, so a file still open means the note was written.
    write(recordLine(timeNow(), u'#', Operator, note).toUtf8());
    return m_file.isOpen();
}

void SessionRecord::add(const QString &lines)
{
    if (m_inBatch)
        m_pending += lines.toUtf8();
    else
        write(lines.toUtf8());
}

void SessionRecord::beginBatch()
{
    m_inBatch = true;
}

void SessionRecord::endBatch()
{
    m_inBatch = false;
    // m_pending is emptied before the write: a failing write() calls stop(), which would otherwise
    // find the same bytes and try them again.
    if (!m_pending.isEmpty())
        write(std::exchange(m_pending, QByteArray()));
}

void SessionRecord::write(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return;
    // A partial write counts as a failure too.
    if (m_file.write(bytes) == bytes.size())
        return;
    // Built before stop(), since closing the file clears its error text.
    const QString message =
        QStringLiteral("Unable to write the session record \"%1\", so the rest of this session "
                       "is not recorded. The log and the port go on as before.\n\n%2")
            .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
    stop();
    emit failed(message);
}

void SessionRecord::stop()
{
    // A port that fails in the middle of a receive event closes inside its batch: what
    // the batch brought so far is kept.
    if (!m_pending.isEmpty())
        write(std::exchange(m_pending, QByteArray()));
    if (m_file.isOpen())
        m_file.close();
}

} // namespace pivotrix
