#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct _DCB; // <windows.h> stays out of the headers that include this one

namespace pivotrix {

// A serial port through the Win32 API: the part of QSerialPort's interface that the
// link uses, with the same names and meanings, on a synchronous handle.
// A reader thread waits in ReadFile, which returns as soon as bytes come or after
// ReadTimeout with none; after an empty read it asks ClearCommError, which fails once
// the device is gone, so that a lost device is noticed while the line is idle. What it
// reads is handed to the owning thread through its event loop (one hand-over pending at
// a time) and announced there by readyRead(); a failure is announced by errorOccurred().
// Writes run on the owning thread, each WriteFile bounded by WriteSlice, so a stalled
// line holds a write no longer than its caller's deadline plus one slice.
class WinSerialPort : public QObject
{
    Q_OBJECT

public:
    enum DataBits { Data5 = 5, Data6 = 6, Data7 = 7, Data8 = 8 };
    enum Parity { NoParity = 0, EvenParity = 2, OddParity = 3, SpaceParity = 4, MarkParity = 5 };
    enum StopBits { OneStop = 1, OneAndHalfStop = 3, TwoStop = 2 };
    enum FlowControl { NoFlowControl, HardwareControl, SoftwareControl };
    enum Direction { Input = 1, Output = 2, AllDirections = Input | Output };
    enum SerialPortError {
        NoError,
        DeviceNotFoundError,
        PermissionError,
        OpenError,
        WriteError,
        ReadError,
        ResourceError,
        UnsupportedOperationError,
        UnknownError,
        TimeoutError,
        NotOpenError
    };
    Q_ENUM(SerialPortError)

    // How long an idle read waits before it looks at the device again, and so about
    // the longest a close waits for the reader.
    static constexpr unsigned long ReadTimeout = 100;
    static constexpr unsigned long WriteSlice = 100;

    explicit WinSerialPort(QObject *parent = nullptr);
    ~WinSerialPort() override;

    // COM3, com3 or \\.\COM12 (the prefix is added where it is missing).
    void setPortName(const QString &name) { m_name = name; }
    QString portName() const { return m_name; }

    // Opens the port exclusively (mode is always read and write).
    bool open(QIODevice::OpenMode mode);
    bool isOpen() const { return m_handle != nullptr; }
    void close();

    // Each applies the setting and reads it back; false (UnsupportedOperationError)
    // when the driver refuses it or reports another value.
    bool setBaudRate(qint32 rate);
    bool setDataBits(DataBits bits);
    bool setParity(Parity parity);
    bool setStopBits(StopBits bits);
    bool setFlowControl(FlowControl flow);
    // What the driver reported after the last change.
    qint32 baudRate() const;
    DataBits dataBits() const;
    Parity parity() const;
    StopBits stopBits() const;
    FlowControl flowControl() const;

    // A port without modem lines (a pseudo-terminal under wine, some adapters) refuses
    // these: false, and no error.
    bool setDataTerminalReady(bool on);
    bool setRequestToSend(bool on);

    // Drops what waits in either direction, here and in the driver.
    bool clear(int directions = AllDirections);

    SerialPortError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void clearError();

    // Queues the bytes and hands the driver what it takes within one WriteSlice; the
    // rest goes by waitForBytesWritten(). -1 (WriteError or ResourceError) on failure.
    qint64 write(const QByteArray &data);
    qint64 bytesToWrite() const { return m_pending.size(); }
    bool waitForBytesWritten(int msecs);

    // What the reader handed over, oldest first.
    QByteArray read(qint64 maxBytes);
    qint64 bytesAvailable() const { return m_buffer.size(); }
    // Takes what the reader has read, waiting up to msecs for something; false with
    // TimeoutError when nothing came.
    bool waitForReadyRead(int msecs);

signals:
    void readyRead();
    void errorOccurred(WinSerialPort::SerialPortError error);

private:
    // Applies a change to the line settings and reads them back; false when the driver
    // refuses it. readBack() then tells whether the driver kept the value.
    bool changeState(void (*change)(_DCB &, int), int value);
    bool readBack(bool same, const QString &what);
    bool takeIncoming(); // true when bytes were added to the buffer
    void handOver();     // runs on the owning thread for each hand-over of the reader
    void setError(SerialPortError error, unsigned long systemError, const QString &context = {});
    bool flushOnce();
    void readLoop();
    void stopReader();

    QString m_name;
    void *m_handle = nullptr;
    std::unique_ptr<_DCB> m_state; // the settings as the driver last reported them
    QByteArray m_buffer;           // handed over, not read yet
    QByteArray m_pending;          // written, not taken by the driver yet
    SerialPortError m_error = NoError;
    QString m_errorString;

    std::thread m_reader;
    // Shared with the reader thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    QByteArray m_incoming;
    unsigned long m_readFailure = 0; // the system's error code once the device failed
    bool m_readerFailed = false;
    bool m_handOverPending = false;
    bool m_stop = false;
};

// The system's own words for a Win32 error code, with the code: "Access denied. (error 5)".
QString systemErrorText(unsigned long code);

} // namespace pivotrix
