#include "link/sessionrecord.h"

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

// What recordFileName() gives, and nothing else: the folder may hold the operator's
// own files.
const QRegularExpression &recordName()
{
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
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + u'/' + app;
#endif
}

RecordOptions recordOptions(const settings::Settings &settings)
{
    RecordOptions options;
    options.folder = recordFolder();
    options.enabled = settings.recordEnabled;
    return options;
}

QString recordFileName(const QDateTime &startUtc, const QString &port)
{
    QString name = QFileInfo(port).fileName();
    for (QChar &c : name) {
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
        if (total <= keepBytes && f.lastModified() >= oldest)
            break;
        if (QFile::remove(f.absoluteFilePath())) {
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

void SessionRecord::start(const QString &port)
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
    const QString base = recordFileName(QDateTime::currentDateTimeUtc(), port);
    // Two openings within a second: the second gets a number; a record never overwrites
    // another.
    for (int n = 1; n < 100; ++n) {
        QString name = base;
        if (n > 1)
            name.insert(name.size() - Suffix.size(), u'-' + QString::number(n));
        m_file.setFileName(folder.filePath(name));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            emit started(m_file.fileName());
            return;
        }
        if (m_file.error() != QFileDevice::OpenError || !m_file.exists())
            break;
    }
    emit failed(QStringLiteral("Unable to create file \"%1\" for the session record, so this "
                               "session is not recorded. The log and the port go on as "
                               "before.\n\n%2")
                    .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
}

void SessionRecord::addLines(const QString &lines)
{
    if (!m_file.isOpen())
        return;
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
    if (!m_pending.isEmpty())
        write(std::exchange(m_pending, QByteArray()));
}

void SessionRecord::write(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return;
    if (m_file.write(bytes) == bytes.size())
        return;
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
