#pragma once

#include <QtGlobal>

// The serial port class of this platform. Linux has Qt's own; on Windows, where Qt
// Serial Port is not built, the project's Win32 port stands in with the same subset of
// its interface (and the same names for its enums), so that the link's logic above it
// is one code path on both.
#ifdef Q_OS_WIN
#include "link/winserialport.h"
namespace pivotrix {
using SerialPort = WinSerialPort;
using QSerialPort = WinSerialPort;
} // namespace pivotrix
#else
#include <QSerialPort>
namespace pivotrix {
using SerialPort = QSerialPort;
} // namespace pivotrix
#endif
