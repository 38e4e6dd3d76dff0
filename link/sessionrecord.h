#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <chrono>

namespace pivotrix {
namespace settings {
struct Settings;
}

// Where and whether the conversation is recorded, and how much is kept.
struct RecordOptions
{
    QString folder;
    bool enabled = true;
    qint64 keepBytes = 200LL * 1000 * 1000;
    std::chrono::hours keepAge{24 * 90};
};

// The per-user folder of the records: $XDG_STATE_HOME/pivotrix (~/.local/state/pivotrix
// by default); on Windows under the local application data.
QString recordFolder();

// The options as the settings set them ([Record] Enabled), in the per-user folder.
RecordOptions recordOptions(const settings::Settings &settings);

// A record's file name: its start time in UTC and the port, the port's characters that
// do not belong in a file name replaced, e.g. "2026-12-15T20-30-00Z_ttyUSB0.log".
QString recordFileName(const QDateTime &startUtc, const QString &port);

// Removes records, oldest first, older than keepAge or beyond keepBytes in all; only
// files named as records are touched. Returns how many were removed.
int pruneRecords(const QString &folder, qint64 keepBytes, std::chrono::hours keepAge,
                 const QDateTime &now);

// The record of every session on disk: each opening of the port starts a plain-text
// file in which every line of the conversation (sent and received, as the log shows
// it) is appended as it happens, the lines of one receive event in one write, so that
// a kill or a power cut loses at most the last moment. A failed write is reported
// once; the recording then stops until the port is opened again, and nothing else
// changes. The program binds it to the conversation where it binds the windows.
class SessionRecord : public QObject
{
    Q_OBJECT
public:
    explicit SessionRecord(RecordOptions options, QObject *parent = nullptr);
    ~SessionRecord() override;

    // The file being written, or empty when none is.
    QString currentPath() const;
    // Removes old records as the options say; at start.
    void pruneOldRecords();

    // The port was opened: a new record starts, named after the port (unless recording
    // is off).
    void start(const QString &port);
    // The port closed: the record ends.
    void stop();
    // Lines of the conversation, each ended by '\n'.
    void addLines(const QString &lines);
    // The lines added in between go to disk in one write.
    void beginBatch();
    void endBatch();

signals:
    void failed(const QString &message);
    // A new record file was opened; it holds every line from here on.
    void started(const QString &path);

private:
    void write(const QByteArray &bytes);

    RecordOptions m_options;
    QFile m_file;
    QByteArray m_pending; // the lines of the batch under way
    bool m_inBatch = false;
};

} // namespace pivotrix
