#pragma once

// The real windows of a benchmark, created as the program creates them, with the
// port open on a pseudo-terminal and the console shown or not.

#include "benchsupport.h"

#include "ui/windows.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <memory>

namespace bench {

struct Station
{
    PtyPair pty = openPty();
    // The windows as the program builds them (the session record as the settings say).
    pivotrix::Windows windows;
    std::unique_ptr<TfrmMain> &main = windows.frmMain;
    std::unique_ptr<TfrmDebug> &console = windows.frmDebug;
    QPlainTextEdit *memo = nullptr;
    QString failure; // empty when the port opened

    // The port is the pseudo-terminal above, or the device given (a simulator's).
    explicit Station(bool consoleShown, const QString &device = QString());
    // Whether every station also shows the Antenna window ("Antenna" clicked).
    static inline bool antennaShown = false;
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    int lines() const { return memo->document()->blockCount() - 1; }
    // The log's lines against what was sent; empty when they agree.
    QString check(const QStringList &expected) const;
};

} // namespace bench
