#include "ui/errorguard.h"

#include "link/error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStringList>

namespace pivotrix {
namespace {

bool g_aborting = false;
bool g_showing = false; // an error dialog is waiting for the operator
QStringList g_waiting;  // errors raised meanwhile, shown once it is answered
ErrorPresenter g_presenter;
NoticePresenter g_noticePresenter;
QPointer<QWidget> g_fallbackParent;

// Over the dialog or window the operator is working in. When none is (a dialog has
// just closed, or this one waited for another to be answered), over the main window
// rather than in the middle of the screen.
QWidget *dialogParent()
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    return g_fallbackParent;
}

ErrorChoice showDialog(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok | QMessageBox::Abort,
                    dialogParent());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    // Modal to its own window only: a box that the window manager minimises with its
    // window must not leave the other window ignoring every click.
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Abort ? ErrorChoice::Abort : ErrorChoice::Ok;
}

} // namespace

QString errorDialogText(const QString &message)
{
    QString text = message;
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                 "Press Abort to kill the program.");
}

ErrorChoice reportError(const QString &message)
{
    if (g_aborting)
        return ErrorChoice::Abort;
    if (g_showing) {
        // Raised while the dialog waits for an answer (a device that went away
        // meanwhile): shown after it rather than stacked on it, and not taken as a
        // reason to end the program, which would throw the whole log away.
        g_waiting.append(message);
        return ErrorChoice::Ok;
    }
    ErrorChoice choice = ErrorChoice::Ok;
    {
        const QScopedValueRollback<bool> showing(g_showing, true);
        for (QString next = message;; next = g_waiting.takeFirst()) {
            choice = g_presenter
                         ? g_presenter(next)
                         : showDialog(QCoreApplication::applicationName(), errorDialogText(next));
            if (choice == ErrorChoice::Abort || g_waiting.isEmpty())
                break;
        }
    }
    g_waiting.clear();
    if (choice == ErrorChoice::Abort) {
        // Every event loop ends, modal dialogs' too, and no handler runs any more.
        g_aborting = true;
        QCoreApplication::exit(0);
    }
    return choice;
}

void reportErrorLater(const QString &message)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { reportError(message); }, Qt::QueuedConnection);
}

void reportNotice(const QString &message)
{
    if (g_aborting)
        return;
    if (g_noticePresenter) {
        g_noticePresenter(message);
        return;
    }
    QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok, dialogParent());
    box.setWindowModality(Qt::WindowModal); // as the error dialog's
    box.exec();
}

void reportNoticeLater(const QString &message)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { reportNotice(message); }, Qt::QueuedConnection);
}

bool abortRequested()
{
    return g_aborting;
}

void setDialogFallbackParent(QWidget *parent)
{
    g_fallbackParent = parent;
}

void setErrorPresenter(ErrorPresenter presenter)
{
    g_presenter = std::move(presenter);
}

void setNoticePresenter(NoticePresenter presenter)
{
    g_noticePresenter = std::move(presenter);
}

} // namespace pivotrix
