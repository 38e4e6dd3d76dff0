#pragma once

#include "link/defaultport.h"
#include "link/linesettings.h"
#include "link/serialport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>

namespace pivotrix {

// What the operator reads when the device of an open port goes away (unplugged, hung
// up, no longer answering): one text whatever the system reported, its words last
// ("none reported" when it gave none).
QString connectionLostMessage(const QString &path, const QString &systemDetail, bool duringSend);

// The serial line to the controller, on QSerialPort. Everything runs on the thread
// that owns it (the GUI thread); input is announced by OnRxData through the event
// loop, never from inside a write, so the receiver sees one event at a time and a
// reply never overtakes the echo of the command before it. The one announcement made
// from inside a handler is deliverWaitingInput(), which a sender calls right before
// it writes, so that replies that came before the click are logged before its echo.
// Input that keeps coming is announced at most once per RxPace after the last
// handling ended, or as soon as a ReadChunk of it waits; input after a quiet spell is
// announced at once. A receiver that takes a whole ReadChunk is in a flood: the next
// announcement follows one turn of the event loop, and readWaiting() takes what the
// driver holds as it goes, so a flood reaches the receiver in few large batches
// rather than in one per driver read of a few KiB.
// A trickle (a serial line delivers a byte or a few at a time) is left in the driver
// for a pace after each announcement instead of waking the program for every byte:
// while it lasts, a steady TricklePace takes what came with one read of the driver
// (on POSIX systems), and the first pace that finds nothing hands the port back to
// its watch, so that a quiet line costs nothing.
class SerialLink : public QObject
{
    Q_OBJECT

public:
    // The longest a write keeps the program waiting for the driver to take a line.
    // The driver takes a command line at once; only a stalled handshake or a line of
    // thousands of bytes makes it wait, and meanwhile the windows cannot respond: no
    // event may run inside the wait, or a reply could be logged before the echo of
    // its command.
    static constexpr std::chrono::milliseconds WriteTimeout{1000};
    static constexpr std::chrono::milliseconds RxPace{20};
    // How long a trickle waits in the driver between two reads: a line ended then is on
    // screen within 50 ms (about 41 ms at the longest), and the program wakes some 25
    // times a second for it. (At 30 ms, a third more wake-ups cost the dump's trickle
    // about a tenth more CPU.)
    static constexpr std::chrono::milliseconds TricklePace{40};
    // What a receiver should take per announcement (readWaiting) so that a backlog
    // is handled in pieces, with the event loop running in between: the log takes it
    // in about 12 ms, which leaves room in a 50 ms reaction for the log's occasional
    // compaction of its text store. Half as much costs a flood a third more CPU.
    static constexpr qint64 ReadChunk = 128 * 1024;
    // What a terminal driver hands over per read: a receiver that reads a flood in
    // pieces of this size gives the driver time to refill between its reads.
    static constexpr qint64 ReadPiece = 4096;
    // An announcement of less than this is a trickle (a pace of the fastest serial line
    // brings 1.8 KiB): the next bytes may wait a pace in the driver, whose buffer holds
    // more than that. A flood comes in reads of several KiB and is never held back.
    static constexpr qint64 TrickleBytes = 1024;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    bool active() const { return m_port.isOpen(); }
    // Whether the port was last closed because its device failed (hung up, unplugged),
    // not on request; false again once it opens.
    bool lost() const { return m_lost; }
    // Opens (exclusively) or closes the port; setting the current value does nothing.
    // Throws Error("Could not open device <path>", then a paragraph with the cause and
    // its remedy) when the device cannot be opened.
    void setActive(bool active);

    // The port name; a plain value that takes effect at the next open.
    QString device() const { return m_device; }
    void setDevice(const QString &device) { m_device = device; }

    LineSettings lineSettings() const { return m_settings; }
    void setLineSettings(const LineSettings &settings) { m_settings = settings; }

    // The system path an open of device() tries.
    QString systemPath() const;

    // WriteTimeout unless set otherwise.
    std::chrono::milliseconds writeTimeout() const { return m_writeTimeout; }
    void setWriteTimeout(std::chrono::milliseconds timeout) { m_writeTimeout = timeout; }

    // Sends all bytes and returns once the driver has them. Throws Error, with
    // nothing or only part sent, when the port is closed, the write fails, or the
    // bytes are not taken within writeTimeout() (the unsent rest is discarded and the
    // port stays open).
    void write(const QByteArray &data);

    // At most maxBytes of what was received and not read yet (including what the
    // driver holds at once), oldest first and unchanged (possibly empty); OnRxData
    // tells of the rest again. Throws
    // Error("ComPort error: can not read from a closed port.") when closed.
    QByteArray readWaiting(qint64 maxBytes);

    // Announces at once whatever input has come, the pace notwithstanding: a command
    // about to be sent is logged after the replies that came before it.
    void deliverWaitingInput();

signals:
    // Received bytes are waiting to be read.
    void OnRxData();
    // The port was opened or closed, by request or because the device failed.
    void activeChanged(bool active);
    // The device failed while open (hung up, unplugged) and the port has been closed,
    // noticed while reading. (A failure a write meets is thrown by write().)
    void connectionLost(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

private:
    void open();
    void close();
    void announceInput();
    void handOver();
    void takeFromDriver(qint64 upTo);
    bool driverHasInput();
    void paceOver();
    void trickleOn();
    void trickleOff();
    void trickleTick();
    bool readDriverDirectly();
    qint64 waiting() const { return m_held.size() + m_port.bytesAvailable(); }
    void setDriverWatched(bool watched);
    void closeAfterFailure();
    bool deviceFailed() const;

    SerialPort m_port;
    QTimer m_rxPaceTimer;         // announces input held back by the pace
    QTimer m_trickleTimer;        // the steady pace of a trickle
    // What a trickle's pace read from the driver itself, older than anything in the
    // port's own buffer: read first.
    QByteArray m_held;
    QElapsedTimer m_sinceRx;      // since the receiver last handled input
    qint64 m_takenInHandling = 0; // read by the receiver since the last announcement
    bool m_floodTurn = false;     // the next batch follows one turn of the event loop
    // QSerialPort's own watch on the device, which reads whatever the driver has as
    // soon as it has anything; null where QSerialPort keeps no such notifier.
    QPointer<QSocketNotifier> m_driverWatch;
    QString m_device = DefaultPort;
    LineSettings m_settings;
    std::chrono::milliseconds m_writeTimeout = WriteTimeout;
    QString m_failureDetail; // the system's words at the last failure, as it reported them
    bool m_lost = false;
};

} // namespace pivotrix
