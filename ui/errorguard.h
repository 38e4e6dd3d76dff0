#pragma once

#include "link/error.h"

#include <QString>

class QWidget;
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

// Shows a notice in an information box with OK alone (unless the program is ending).
void reportNotice(const QString &message);
void reportNoticeLater(const QString &message);

// The window a dialog opens over when the operator is in none (the main window).
void setDialogFallbackParent(QWidget *parent);

// True once the operator chose Abort.
bool abortRequested();

// Replaces the modal dialog (tests), given the error's message; an empty function
// restores the dialog.
using ErrorPresenter = std::function<ErrorChoice(const QString &message)>;
void setErrorPresenter(ErrorPresenter presenter);
using NoticePresenter = std::function<void(const QString &message)>;
void setNoticePresenter(NoticePresenter presenter);

// Runs a handler body and hands a Notice it throws to tell, anything else to report,
// as the message the operator is shown. False when the body did not run to its end.
template <typename Report, typename Tell, typename Body>
bool runGuarded(Report &&report, Tell &&tell, Body &&body) noexcept
{
    if (abortRequested())
        return false;
    try {
        body();
        return true;
    } catch (const Notice &n) {
        tell(n.message());
    } catch (const std::exception &e) {
        report(messageOf(e));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    return false;
}

template <typename Body> bool guarded(Body &&body) noexcept
{
    return runGuarded(reportError, reportNotice, std::forward<Body>(body));
}

template <typename Body> bool guardedLater(Body &&body) noexcept
{
    return runGuarded(reportErrorLater, reportNoticeLater, std::forward<Body>(body));
}

} // namespace pivotrix
