#pragma once

#include "link/serialport.h"

#include <QString>
#include <QStringList>

namespace pivotrix {

// The five line settings of the serial link. The declared values are the
// controller's: 9600 bit/s, 8 data bits, no parity, 1 stop bit, no flow control.
struct LineSettings
{
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
};

// The texts the port-settings dialog offers for each setting, in list order.
namespace lineTexts {
QStringList baudRates();
QStringList dataBits();
QStringList stopBits();
QStringList parities();
QStringList flowControls();
} // namespace lineTexts

// The texts of the given settings, as the dialog shows them.
struct LineTexts
{
    QString baudRate, dataBits, stopBits, parity, flowControl;
};
LineTexts toTexts(const LineSettings &s);

// Settings from the dialog's field texts: each matched against its list in any
// letter case; a field that matches nothing takes the declared value.
LineSettings fromTexts(const LineTexts &t);

} // namespace pivotrix
