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
    // The log's first block after the program's own notes of the opening.
    int first = 0;

    // The port is the pseudo-terminal above, or the device given (a simulator's).
    explicit Station(bool consoleShown, const QString &device = QString());
    // Whether every station also shows the Antenna window ("Antenna" clicked).
    static inline bool antennaShown = false;
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // The lines logged since the port opened (the caret waits on an empty last one).
    int lines() const { return memo->document()->blockCount() - 1 - first; }
    // The log's lines since the opening against what was sent; empty when they agree.
    QString check(const QStringList &expected) const { return checkFrom(first, expected); }
    // The same from the log's block `block` on.
    QString checkFrom(int block, const QStringList &expected) const;
};

} // namespace bench
