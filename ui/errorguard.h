#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace pivotrix {

// How a failure reaches the operator. No exception may cross a Qt frame, so every
// handler body runs inside guarded(): whatever it throws ends the handler there and
// is shown in the error dialog, after which the program goes on (OK) or ends with
// exit code 0 (Abort). After Abort no handler body runs any more, so nothing is
// sent or written while the program winds down.

enum class ErrorChoice { Ok, Abort };

// The dialog's text for an error message.
QString errorDialogText(const QString &message);

// Shows the error dialog now (unless the program is already ending) and acts on the
// choice: Abort asks every event loop to end with exit code 0. An error reported
// while the dialog is showing is shown once the operator has answered it.
ErrorChoice reportError(const QString &message);

// The same, after the current event has been handled: for handlers that run while
// a device is in the middle of telling us something.
void reportErrorLater(const QString &message);

// True once the operator chose Abort.
bool abortRequested();

// The message of whatever was thrown.
QString messageOf(const std::exception &e);

// Replaces the modal dialog (tests), given the error's message; an empty function
// restores the dialog.
using ErrorPresenter = std::function<ErrorChoice(const QString &message)>;
void setErrorPresenter(ErrorPresenter presenter);

// Runs a handler body and hands whatever it throws to report, as the message the
// operator is shown. False when the body did not run to its end.
template <typename Report, typename Body> bool runGuarded(Report &&report, Body &&body) noexcept
{
    if (abortRequested())
        return false;
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        report(messageOf(e));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    return false;
}

template <typename Body> bool guarded(Body &&body) noexcept
{
    return runGuarded(reportError, std::forward<Body>(body));
}

template <typename Body> bool guardedLater(Body &&body) noexcept
{
    return runGuarded(reportErrorLater, std::forward<Body>(body));
}

} // namespace pivotrix
