#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <vector>

class QComboBox;
class QImage;
class QRect;

class QWidget;

namespace testsupport {

// Makes any QObject::connect warning fatal: handlers bound by name in the layout
// files are only checked at run time.
void failOnConnectWarnings();

// The offscreen platform's own screen (800x800) is too narrow for the main window and
// the console side by side. Called before the application object exists (from a static initialiser),
// this gives the process one screen of the given size when it runs offscreen; true
// when it did. PIVOTRIX_TEST_SCREEN ("1600x1000") asks for another size, in pixels.
bool useOffscreenScreen(int width, int height);

// Runs action on the next modal window (a dialog or message box) as soon as it
// appears; a test calls this right before the click that opens the window. Only
// within the test (and data row) that called it: once that test is over, a window
// that never came is reported with a warning and nothing more is done.
void onNextModal(std::function<void(QWidget *)> action);

// The controls of a window that Tab reaches, in the order Tab reaches them from the
// first: around its focus chain once, from the first control on. And every control of
// the window that takes focus by Tab, whatever the chain, by name.
QStringList tabOrder(QWidget *window);
QStringList tabControls(QWidget *window);

// Clicks the arrow of an editable combo box, which opens its list, as the operator does.
void clickComboArrow(QComboBox *box);

// Which columns of an area of a painted image hold ink: pixels that stand out from
// the area's most common colour (its background, highlighted or not).
std::vector<bool> inkColumns(const QImage &image, const QRect &area);

// The message of the Error that f throws; empty when it throws none.
QString errorOf(const std::function<void()> &f);

// Points the per-user config and state folders at a fresh temporary folder for this
// process. (On Windows, where Qt asks the system for them, at Qt's test folders, emptied
// before and after.)
class TempConfigHome
{
public:
    TempConfigHome();
    ~TempConfigHome();
    QString path() const;
    // Where the program keeps its settings file under this folder.
    QString settingsFile() const;
    // Where the program keeps its session records under this folder.
    QString recordFolder() const;

private:
    QTemporaryDir m_dir;
};

#ifdef Q_OS_UNIX
// A pseudo-terminal: the test holds the master side, the program opens slavePath()
// like any serial device.
class Pty
{
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes everything to the master side (what the device "sends").
    void send(const QByteArray &bytes);
    // Reads what the program wrote, until at least n bytes have come or the time is up,
    // processing Qt events meanwhile.
    QByteArray receive(qsizetype n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whatever is waiting now, without blocking.
    QByteArray drain();
    // Closes the master side: the program's side sees a hang-up.
    void hangUp();

private:
    int m_master = -1;
    QString m_slavePath;
};
#endif

} // namespace testsupport
