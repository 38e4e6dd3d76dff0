#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace pivotrix {

// The system asking the program to end (SIGTERM at shutdown, SIGHUP when the operator
// logs out) ends it as "Exit" does: the given function runs on the GUI thread, from
// the event loop, never inside the signal. One at a time; where the system has no
// such signals, nothing happens.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> end, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> m_end;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace pivotrix
