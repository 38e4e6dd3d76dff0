#pragma once

#include "link/defaultport.h"
#include "link/linesettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <chrono>

namespace pivotrix {

// The serial line to the controller, on QSerialPort. Everything runs on the thread
// that owns it (the GUI thread); input is announced by OnRxData through the event
// loop, never from inside a write or another handler, so the receiver sees one
// event at a time and a reply never overtakes the echo of the command before it.
// Input that keeps coming is announced once per RxPace, or as soon as a ReadChunk of
// it waits, so that a flood reaches the receiver in few large batches rather than in
// one per driver read of a few KiB; input after a quiet spell is announced at once.
class SerialLink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)
    Q_PROPERTY(QString Device READ device WRITE setDevice)

public:
    static constexpr std::chrono::milliseconds WriteTimeout{30000};
    static constexpr std::chrono::milliseconds RxPace{20};
    // What a receiver should take per announcement (readWaiting) so that a backlog
    // is handled in pieces, with the event loop running in between.
    static constexpr qint64 ReadChunk = 256 * 1024;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    bool active() const { return m_port.isOpen(); }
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

    // Sends all bytes and returns once the driver has them. Throws Error, with
    // nothing or only part sent, when the port is closed, the write fails, or the
    // bytes are not taken within WriteTimeout (the unsent rest is discarded).
    void write(const QByteArray &data);

    // Every byte received and not read yet, at once and unchanged (possibly empty).
    // Throws Error("ComPort error: can not read from a closed port.") when closed.
    QByteArray readAllWaiting();
    // The same, but at most maxBytes, oldest first; OnRxData tells of the rest again.
    QByteArray readWaiting(qint64 maxBytes);

signals:
    // Received bytes are waiting to be read.
    void OnRxData();
    // The port was opened or closed, by request or because the device failed.
    void activeChanged(bool active);
    // The device failed while open (hung up, unplugged); the port has been closed.
    void connectionLost(const QString &message);

private slots:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

private:
    void open();
    void close();
    void announceInput();
    void closeAfterFailure();
    bool deviceFailed() const;

    QSerialPort m_port;
    QTimer m_rxPaceTimer;    // announces input held back by the pace
    QElapsedTimer m_sinceRx; // since the receiver last returned from OnRxData
    QString m_device = DefaultPort;
    LineSettings m_settings;
};

} // namespace pivotrix
