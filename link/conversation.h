#pragma once

#include "link/lineassembler.h"

#include <QObject>
#include <QString>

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

    // Who asks for a line sent, as the session record names it: the operator unless
    // the caller names another (a tracker, say).
    static const QString Operator;

    // Writes one command line to the controller and, once it is sent, logs it (without
    // its CommandTerminator) as asked by origin. Replies that came before are logged
    // first. Throws Notice when the port is closed and Error when the line could not be
    // sent; then nothing is logged.
    void send(const QString &line, const QString &origin = Operator);

signals:
    // Lines of the conversation, each ended by '\n': the echo of every command sent
    // and the controller's replies, rendered as the log shows them.
    void linesLogged(const QString &lines);
    // The same lines told apart, each right after its linesLogged: a line sent (as
    // logged, without its '\n') with who asked for it, and lines received.
    void sentLogged(const QString &line, const QString &origin);
    void receivedLogged(const QString &lines);
    // The port opened (before anything of it is logged) and closed (after its last
    // line); and the event as a line of its own, e.g. "port /dev/ttyUSB0 opened".
    void portOpened();
    void portClosed();
    void eventLogged(const QString &event);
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
    SerialLink *LazSerial;
    LineAssembler m_replies; // keeps the unfinished reply line between reads
};

} // namespace pivotrix
