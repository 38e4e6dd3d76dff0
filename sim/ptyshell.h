#pragma once

#include "sim/simengine.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace pivotrix::sim {

// The controller's side of the pseudo-terminal: feeds what the client writes to the
// engine and writes the engine's answers back, with a timer only for what the
// controller sends on its own.
class PtyShell
{
public:
    // resetOnOpen: the board restarts whenever a client opens the terminal.
    PtyShell(const SimOptions &options, bool resetOnOpen);
    ~PtyShell();
    PtyShell(const PtyShell &) = delete;
    PtyShell &operator=(const PtyShell &) = delete;

    // Opens the pseudo-terminal; an error message on failure.
    std::optional<QString> open();
    QString slavePath() const { return m_slavePath; }
    void start();

private:
    // What piles up while the client does not read, at most; the rest is lost as on a
    // serial line nobody listens to.
    static constexpr qsizetype MaxPending = 16 * 1024;
    // Reads per wake-up, so that a client writing without pause cannot starve the rest.
    static constexpr int MaxReadsPerWakeUp = 16;

    Millis now() const { return Millis(m_clock.elapsed()); }
    void onReadable();
    void onOpenedOrClosed();
    void send(const QByteArray &bytes);
    void flush();
    void reschedule();

    SimEngine m_engine;
    const bool m_resetOnOpen;
    QElapsedTimer m_clock;
    int m_master = -1;
    int m_slave = -1; // held open so that the master never sees a hang-up between clients
    int m_watch = -1; // inotify on the slave path: tells when a client opens or closes it
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QSocketNotifier> m_watchNotifier;
    QTimer m_timer;
    QByteArray m_pending;
};

} // namespace pivotrix::sim
