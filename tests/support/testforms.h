#pragma once

// The program's windows as a test meets them, with error reports captured
// instead of shown in a modal dialog.
#include "link/seriallink.h"
#include "testsupport.h"
#include "ui/errorguard.h"
#include "ui/windows.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <memory>

namespace testsupport {

// Collects every error and every notice the program would show; OK is the answer.
struct ErrorLog
{
    QStringList messages;
    QStringList notices;
    ErrorLog()
    {
        pivotrix::setErrorPresenter([this](const QString &message) {
            messages << message;
            return pivotrix::ErrorChoice::Ok;
        });
        pivotrix::setNoticePresenter([this](const QString &message) { notices << message; });
    }
    ~ErrorLog()
    {
        pivotrix::setErrorPresenter({});
        pivotrix::setNoticePresenter({});
    }
};

// The windows as the program builds them.
struct Forms
{
    pivotrix::Windows windows;
    std::unique_ptr<TfrmMain> &main = windows.frmMain;
    std::unique_ptr<TfrmDebug> &debug = windows.frmDebug;
    pivotrix::Conversation &conversation = windows.conversation;

    template <typename T = QWidget> T *mainControl(const char *name) const
    {
        return main->findChild<T *>(QLatin1String(name));
    }
    template <typename T = QWidget> T *consoleControl(const char *name) const
    {
        return debug->findChild<T *>(QLatin1String(name));
    }
    void clickMain(const char *name) const { mainControl<QAbstractButton>(name)->click(); }
    void clickConsole(const char *name) const { consoleControl<QAbstractButton>(name)->click(); }
    // The log's lines of the conversation and the notes: the marks of the port's
    // opening and closing left out (wholeLog() has them).
    QString log() const
    {
        const QString whole = wholeLog();
        QString kept;
        for (QStringView line : QStringView(whole).split(u'\n')) {
            const bool mark = line.startsWith(u"--- port ") && line.endsWith(u" UTC ---") &&
                              (line.contains(u" opened at ") || line.contains(u" closed at "));
            if (!mark) {
                kept += line;
                kept += u'\n';
            }
        }
        kept.chop(1);
        return kept;
    }
    QString wholeLog() const
    {
        return consoleControl<QPlainTextEdit>("memCommands")->toPlainText();
    }
    pivotrix::SerialLink &serial() const { return main->serial(); }
};

#ifdef Q_OS_UNIX
// The windows with their port open on a fresh pseudo-terminal, and the errors they
// report.
struct Session
{
    ErrorLog errors;
    Pty pty;
    Forms forms;

    Session()
    {
        forms.serial().setDevice(pty.slavePath());
        forms.clickMain("btnOpen");
        // Each test's log starts after the mark of the port's opening.
        forms.consoleControl<QPlainTextEdit>("memCommands")->clear();
    }
};
#endif

} // namespace testsupport
