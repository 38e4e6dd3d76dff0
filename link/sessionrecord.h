#pragma once

#include "link/linesettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <limits>

namespace pivotrix {
namespace settings {
struct Settings;
}

// Where and whether the conversation is recorded, and how much is kept.
struct RecordOptions
{
    QString folder;
    // The program and its version, as the record's header names them.
    QString program = QStringLiteral("Pivotrix");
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
// do not belong in a file name replaced, e.g. "2026-12-15T20-30-00Z_ttyUSB0.log"
// ("_pts_4" for /dev/pts/4: the folder under /dev is part of the port's name).
QString recordFileName(const QDateTime &startUtc, const QString &port);

// Removes records, oldest first, older than keepAge or beyond keepBytes in all; only
// files named as records are touched. Returns how many were removed.
int pruneRecords(const QString &folder, qint64 keepBytes, std::chrono::hours keepAge,
                 const QDateTime &now);

// One line of a record: the time in UTC to the millisecond (as ISO 8601 text), a mark of
// what the line is ('>' sent to the controller, '<' received from it, '#' a note, '*' an
// event), who it belongs to or who asked for it in brackets, and the text as the log
// shows it: "2026-12-15T20:30:01.250Z > [operator] \?CV".
QString recordLine(const QString &time, QChar mark, const QString &who, const QString &text);

// The record of every session on disk: each opening of the port starts a plain-text
// file with a header (program, port, line settings, start) in which every line of the
// conversation (sent and received, as the log shows it), the port's events and the
// operator's notes are appended as they happen, each as a recordLine(), the lines of
// one receive event in one write, so that a kill or a power cut loses at most the
// last moment. A failed write is reported once; the recording then stops until the
// port is opened again, and nothing else changes. The program binds it to the
// conversation where it binds the windows.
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

    // Appends one of the operator's notes; true when it is in the record.
    bool addNote(const QString &note);

    // The port was opened: a new record starts, named after the port, its header naming
    // the line settings (unless recording is off).
    void start(const QString &port, const LineSettings &line = LineSettings());
    // The port closed: the record ends.
    void stop();
    // A line sent, as logged (without its '\n'), and who asked for it: a tracker's
    // address, or empty for the operator.
    void addSent(const QString &line, const QString &origin);
    // Lines received, each ended by '\n', and who asked for them: the tracker whose
    // request they answer, or empty for no one in particular (the controller's).
    void addReceived(const QString &lines, const QString &origin);
    // An event of the conversation, such as the port opening.
    void addEvent(const QString &event);
    // The lines added in between go to disk in one write.
    void beginBatch();
    void endBatch();

signals:
    void failed(const QString &message);
    // A new record file was opened; it holds every line from here on.
    void started(const QString &path);

private:
    void add(const QString &lines);
    void write(const QByteArray &bytes);
    // Now, as a record line gives it: "2027-01-02T09:05:00.125Z".
    QString timeNow();

    RecordOptions m_options;
    QFile m_file;
    QByteArray m_pending; // the lines of the batch under way
    bool m_inBatch = false;
    qint64 m_timeSecond = std::numeric_limits<qint64>::min(); // the second m_timeText names
    QString m_timeText;
};

} // namespace pivotrix
