#pragma once

#include "link/lineassembler.h"
#include "link/reconnector.h"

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
// to linesLogged; nothing here knows of a window. A port whose device goes away is
// opened again by itself when the device is back (unless that is switched off): the
// log notes the gap with its times, and nobody is asked to click.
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

    // A line of the program's own, logged and recorded with the conversation:
    // "--- text ---".
    void note(const QString &text);

    // The lines as the log and the record show them: each of a tracker's lines starts
    // with its origin in brackets, "[127.0.0.1:40122] C2".
    static QString marked(const QString &lines, const QString &origin);

    // Whether a port whose device went away is opened again by itself; on unless set.
    bool reconnects() const { return m_reconnects; }
    void setReconnects(bool on) { m_reconnects = on; }
    // Waiting for the device of a lost port (or one not there yet) to come back.
    bool waitingForDevice() const { return m_reconnect.waiting(); }
    // What the windows say while waiting: "Waiting for /dev/ttyUSB0 to come back".
    QString waitingText() const;
    // Gives up waiting (the operator's "Close COM", a new port); the port stays closed.
    void stopWaiting();
    // Opens the port, as at an unattended start: a device that is not there yet is
    // waited for as a lost one is (when reconnecting is on). Throws as
    // SerialLink::setActive does otherwise.
    void openOrWait();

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
    // Waiting for the device began or ended (it is back, or the wait was given up).
    void waitingChanged(bool waiting);
    // The same lines told apart, each right after its linesLogged: a line sent (as
    // logged, without its '\n') and lines received, with whose they are (origin()),
    // and the text of a note().
    void sentLogged(const QString &line, const QString &origin);
    void receivedLogged(const QString &lines, const QString &origin);
    void programNoted(const QString &text);
    // The port opened (before anything of it is logged) and closed (after its last
    // line), and the event as a line of its own, "port /dev/ttyUSB0 opened", which is
    // not among the lines logged (no reader of replies meets it).
    void portOpened();
    void portClosed();
    void eventLogged(const QString &event);

private slots:
    void LazSerialRxData();
    void LazSerialActiveChanged(bool active);
    void deviceBack(const QDateTime &since);

private:
    // Emits the received lines, in runs of one owner each.
    void logLines(const QString &lines);
    void emitLines(const QString &lines, const QString &origin);
    void emitReceived(const QString &lines, const QString &origin);
    void startWaiting(const QString &why);

    SerialLink *LazSerial;
    Reconnector m_reconnect;
    bool m_reconnects = true;
    LineOwner m_lineOwner;
    QString m_origin;
    LineAssembler m_replies; // keeps the unfinished reply line between reads
};

} // namespace pivotrix
