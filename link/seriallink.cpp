#include "seriallink.h"

#include "error.h"

#include <QDeadlineTimer>

namespace pivotrix {

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
{
    // Queued on purpose: QSerialPort may announce input or an error from inside
    // waitForBytesWritten(); handling it there would log a reply before the echo
    // of its command, or close the port under a running write.
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead,
            Qt::QueuedConnection);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError,
            Qt::QueuedConnection);
}

SerialLink::~SerialLink()
{
    close();
}

QString SerialLink::systemPath() const
{
    if (m_device.isEmpty())
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + m_device;
#else
    return m_device.startsWith(u'/') ? m_device : QStringLiteral("/dev/") + m_device;
#endif
}

void SerialLink::setActive(bool active)
{
    if (active == m_port.isOpen())
        return;
    if (active)
        open();
    else
        close();
}

void SerialLink::open()
{
    const QString path = systemPath();
    if (path.isEmpty())
        fail(QStringLiteral("Could not open device "));
    m_port.setPortName(path);
    // QSerialPort opens exclusively: a lock file shared with other programs and TIOCEXCL.
    if (!m_port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("Could not open device ") + path);

    const bool applied = m_port.setBaudRate(m_settings.baudRate)
                         && m_port.setDataBits(m_settings.dataBits)
                         && m_port.setParity(m_settings.parity)
                         && m_port.setStopBits(m_settings.stopBits)
                         && m_port.setFlowControl(m_settings.flowControl);
    if (!applied) {
        const QString reason = m_port.errorString();
        m_port.close();
        fail(QStringLiteral("Could not apply the line settings to %1 (%2); choose other "
                            "settings in \"Setup COM\"")
                 .arg(path, reason));
    }
    // Modem lines: a pseudo-terminal or a bare adapter has none, which is no error.
    m_port.setDataTerminalReady(true);
    if (m_settings.flowControl != QSerialPort::HardwareControl)
        m_port.setRequestToSend(true);
    // Whatever arrived before the open belongs to no command of ours.
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
}

void SerialLink::close()
{
    if (!m_port.isOpen())
        return;
    // Our writes wait until the driver has the bytes, so normally nothing is left;
    // the wait stays bounded should a stalled handshake hold something back.
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(int(WriteTimeout.count()));
    m_port.clear(QSerialPort::Input);
    m_port.setDataTerminalReady(false);
    if (m_settings.flowControl != QSerialPort::HardwareControl)
        m_port.setRequestToSend(false);
    m_port.close();
    m_port.clearError();
}

void SerialLink::write(const QByteArray &data)
{
    if (!m_port.isOpen())
        fail(QStringLiteral("The port is not open, so the command was not sent; press "
                            "\"Open COM\" first"));
    const auto failed = [this](const QString &reason) {
        m_port.clear(QSerialPort::Output);
        fail(QStringLiteral("Sending to %1 failed (%2); the command was not sent completely")
                 .arg(systemPath(), reason));
    };
    if (m_port.write(data) != data.size())
        failed(m_port.errorString());
    const QDeadlineTimer deadline(WriteTimeout);
    while (m_port.bytesToWrite() > 0) {
        if (deadline.hasExpired()
            || !m_port.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (deadline.hasExpired() || m_port.error() == QSerialPort::TimeoutError)
                failed(QStringLiteral("the device took nothing for %1 seconds")
                           .arg(WriteTimeout.count() / 1000));
            failed(m_port.errorString());
        }
    }
}

QByteArray SerialLink::readAllWaiting()
{
    if (!m_port.isOpen())
        fail(QStringLiteral("ComPort error: can not read from a closed port."));
    return m_port.readAll();
}

void SerialLink::onReadyRead()
{
    if (m_port.isOpen() && m_port.bytesAvailable() > 0)
        emit OnRxData();
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A hung-up or unplugged device reports ReadError or ResourceError, and keeps
    // reporting it as long as the port stays open: close at the first one.
    if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        || !m_port.isOpen())
        return;
    const QString message = QStringLiteral("The connection to %1 was lost (%2). The port is "
                                           "closed; check the device, then press \"Open COM\"")
                                .arg(systemPath(), m_port.errorString());
    m_port.close();
    m_port.clearError();
    emit connectionLost(message);
}

} // namespace pivotrix
