#pragma once

#include <QString>

#include <optional>

namespace pivotrix::sim {

// Ends the event loop on SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE (whoever read
// our first line may have closed the pipe since). Call once the application exists;
// an error message on failure.
std::optional<QString> quitOnSignals();

// Ends the event loop when standard input ends.
void quitAtEndOfInput();

} // namespace pivotrix::sim
