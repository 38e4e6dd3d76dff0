#include "ui/errorguard.h"

#include "link/error.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

namespace pivotrix {
namespace {

bool g_aborting = false;
ErrorPresenter g_presenter;

ErrorChoice showDialog(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok | QMessageBox::Abort,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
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
    const ErrorChoice choice =
        g_presenter ? g_presenter(message)
                    : showDialog(QCoreApplication::applicationName(), errorDialogText(message));
    if (choice == ErrorChoice::Abort) {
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

bool abortRequested()
{
    return g_aborting;
}

QString messageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(e.what());
}

void setErrorPresenter(ErrorPresenter presenter)
{
    g_presenter = std::move(presenter);
}

} // namespace pivotrix
