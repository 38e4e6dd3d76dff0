#pragma once

#include "link/lineassembler.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <utility>

namespace pivotrix {

class SerialLink;

// The conversation with the controller: the serial link and the assembly of what it
// says into lines. It sends command lines and reports their echo, reads what comes in
// batches (the whole flood policy: the link paces the announcements, each is read
// here a driver's read at a time), and shows text that came without its line end as
// a line of its own when the port closes. Everything that shows or keeps the
// conversation (the console's log, the session record, the position reader) listens
// to linesLogged; nothing here knows of a window.
class Conversation : public QObject
{
    Q_OBJECT
public:
    explicit Conversation(QObject *parent = nullptr);
    ~Conversation() override;

    SerialLink &link() const { return *LazSerial; }

    // Writes one command line to the controller and, once it is sent, logs it (without
    // its CommandTerminator). Replies that came before are logged first. Throws Notice
    // when the port is closed and Error when the line could not be sent; then nothing
    // is logged.
    // A tracker's command gives its origin (the tracker's address); the operator's none.
    void send(const QString &line, const QString &origin = QString());

    // Who the lines of the linesLogged being emitted belong to: the tracker whose command
    // they echo or whose request they answer; empty for the operator's own commands,
    // what the controller says by itself and the program's notes.
    const QString &origin() const { return m_origin; }
    // Tells, for each received line before it is logged, whose it is (empty: no one's
    // in particular); the trackers' queue knows which replies it waits for.
    using LineOwner = std::function<QString(QStringView line)>;
    void setLineOwner(LineOwner owner) { m_lineOwner = std::move(owner); }

    // A line of the program's own, logged and recorded with the conversation.
    void note(const QString &text);

    // The lines as the log and the record show them: each of a tracker's lines starts
    // with its origin in brackets, "[127.0.0.1:40122] C2".
    static QString marked(const QString &lines, const QString &origin);

signals:
    // Lines of the conversation, each ended by '\n': the echo of every command sent
    // and the controller's replies, rendered as the log shows them.
    void linesLogged(const QString &lines);
    // The lines logged in between came from one receive event: one edit of the log,
    // one write of the record.
    void batchStarted();
    void batchFinished();
    // Reading failed; the operator is to be told, after the event.
    void receiveFailed(const QString &message);

private slots:
    void LazSerialRxData();
    void LazSerialActiveChanged(bool active);

private:
    // Emits the received lines, in runs of one owner each.
    void logLines(const QString &lines);
    void emitLines(const QString &lines, const QString &origin);

    SerialLink *LazSerial;
    LineOwner m_lineOwner;
    QString m_origin;
    LineAssembler m_replies; // keeps the unfinished reply line between reads
};

} // namespace pivotrix
