// Start-up and the port set-up: what the windows show after creation, how the
// remembered port is loaded and stored, and how errors reach the operator.
#include "link/sessionrecord.h"
#include "resources/appicon.h"
#include "testforms.h"
#include "testsupport.h"
#include "ui/logmemo.h"
#include "ui/portsetupdialog.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

// Creates the missing parent folders first, so a test can name a settings file in a folder that
// does not exist yet. A failed QVERIFY leaves only this helper: the test is marked as failed, but
// the caller runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file is opened without text mode, so line endings reach the disk exactly as the test
    // gives them. The write is flushed when f goes out of scope, before the caller creates the
    // forms that read it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Gives "<missing>" for a file that cannot be opened, so a failed comparison tells an absent file
// from an empty one. The bytes come back untranslated, which lets callers check for \r\n against
// \n.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Answers the next "Setup" dialog: sets the port field (when given) and presses OK,
// or presses Cancel.
void answerSetup(const QString &port, bool ok)
{
    // Only sets up the answer, so it has to be called before the click that opens the dialog. The
    // port and the choice are captured by value because the lambda runs after this function has
    // returned.
    onNextModal([port, ok](QWidget *w) {
        auto *dialog = qobject_cast<pivotrix::PortSetupDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Setup"));
        // The test is for null, not for empty: QString() leaves the field as the dialog filled it,
        // while an empty but non-null string would clear it.
        if (!port.isNull())
            dialog->findChild<QComboBox *>(QStringLiteral("cbPort"))->setCurrentText(port);
        auto *box = dialog->findChild<QDialogButtonBox *>();
        box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { failOnConnectWarnings(); }
    void cleanup();
    void startWithoutSettingsFile();
    void startWithStoredPort();
    void settingsFileThatCannotBeRead();
    void everyKeyOfOneFileApplies();
    void setupCancelledStillStoresPort();
    void setupConfirmedWhileOpen();
    void setupWithBlockedFolder();
    void setupCentredOnMainWindow();
    void everyControlHasAccessibleName();
    void iconInEverySize();
    void errorDialog();
    void errorDialogOverMainWindow_data();
    void errorDialogOverMainWindow();

private:
    // One home serves the whole test object, so files written by one test would still be there for
    // the next without cleanup().
    TempConfigHome m_home;
};

// Runs after each test function and each data row. The settings folder's path may hold a plain
// file (the blocked-folder tests) or a real folder: QFile::remove takes away the first and
// removeRecursively the second, and the call that does not apply changes nothing.
void TestStartup::cleanup()
{
    const QString folder = QFileInfo(m_home.settingsFile()).absolutePath();
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

void TestStartup::startWithoutSettingsFile()
{
    // The log is created before the forms so that it also catches what they report while being
    // constructed.
    ErrorLog errors;
    Forms f;
    QVERIFY(f.main && f.debug);
    QCOMPARE(f.serial().device(), QStringLiteral("COM1"));
    QVERIFY(!f.serial().active());
    const QString version = f.mainControl<QLabel>("Label2")->text();
    // Checks the shape of the stamp only, as its value changes with the build.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Version: \\d{4}/\\d{2}/\\d{2} at \\d{2}:\\d{2}:\\d{2}$"))
                 .match(version)
                 .hasMatch(),
             qPrintable(version));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Varnel Pivotrix"));
    QCOMPARE(f.debug->windowTitle(), QStringLiteral("Debugging"));
    QVERIFY(!f.debug->isVisible());
    QVERIFY(errors.messages.isEmpty());
    // Starting up must not leave an empty settings folder behind; the folder is made when a port
    // is stored.
    QVERIFY(!QFileInfo::exists(QFileInfo(m_home.settingsFile()).absolutePath()));
}

// The section is in lower case and blanks surround the key and the value, so this passes only if
// the loader ignores case and trims both. The port exists and could be opened, yet start-up must
// leave it closed.
void TestStartup::startWithStoredPort()
{
    Pty pty;
    writeFile(m_home.settingsFile(),
              "[communication]\r\n Port = " + pty.slavePath().toUtf8() + " \r\n");
    Forms f;
    QCOMPARE(f.serial().device(), pty.slavePath());
    QVERIFY(!f.serial().active());
}

void TestStartup::settingsFileThatCannotBeRead()
{
    QVERIFY(QDir().mkpath(m_home.settingsFile())); // a folder where the file should be
    ErrorLog errors;
    Forms f;
    // Comparing the whole list proves that the failure is reported exactly once. The checks after
    // it show that start-up went on, with the default port.
    QCOMPARE(errors.messages,
             QStringList{QStringLiteral("Unable to open file \"%1\"\n\nfile to open is a directory")
                             .arg(m_home.settingsFile())});
    QVERIFY(f.mainControl<QLabel>("Label2")->text().startsWith(QLatin1String("Version: ")));
    QCOMPARE(f.serial().device(), QStringLiteral("COM1"));
}

// The one reading of the file reaches every part that a key of it sets.
void TestStartup::everyKeyOfOneFileApplies()
{
    Pty pty;
    writeFile(m_home.settingsFile(), "[Communication]\nPort=" + pty.slavePath().toUtf8() +
                                         "\n[Record]\nEnabled=off\n[Log]\nMaxLines=5000\n");
    ErrorLog errors;
    Forms f;
    QCOMPARE(f.serial().device(), pty.slavePath());
    QCOMPARE(f.debug->log().maxLines(), 5000);
    f.clickMain("btnOpen");
    f.main->SendCommand(QStringLiteral("C\r\n"));
    // Waiting for the three bytes "C\r\n" proves that the command really went out. Without that,
    // the missing record below could simply mean that nothing had been sent.
    QCOMPARE(pty.receive(3), QByteArray("C\r\n"));
    QVERIFY(f.windows.record->currentPath().isEmpty());
    QVERIFY(!QFileInfo::exists(m_home.recordFolder()));
    QVERIFY(errors.messages.isEmpty());
}

// Cancel leaves the device at COM1, and the file is still written. As there was no file before, it
// is created with \r\n line ends; setupConfirmedWhileOpen covers an existing file, which keeps its
// \n.
void TestStartup::setupCancelledStillStoresPort()
{
    ErrorLog errors;
    Forms f;
    answerSetup(QString(), false);
    f.clickMain("btnComSetup");
    QVERIFY(errors.messages.isEmpty());
    QCOMPARE(readFile(m_home.settingsFile()), QByteArray("[Communication]\r\nPort=COM1\r\n"));
}

void TestStartup::setupConfirmedWhileOpen()
{
    ErrorLog errors;
    Pty first, second;
    writeFile(m_home.settingsFile(), "[Communication]\nPort=" + first.slavePath().toUtf8() + "\n");
    Forms f;
    f.clickMain("btnOpen");
    QVERIFY(f.serial().active());
    QCOMPARE(f.mainControl<QPushButton>("btnOpen")->text(), QStringLiteral("Close COM"));

    // Confirming a port while the link is open closes it and does not reopen it: the caption goes
    // back to "Open COM" and the new device waits for the next click.
    answerSetup(second.slavePath(), true);
    f.clickMain("btnComSetup");
    QVERIFY(!f.serial().active());
    QCOMPARE(f.mainControl<QPushButton>("btnOpen")->text(), QStringLiteral("Open COM"));
    QCOMPARE(f.serial().device(), second.slavePath());
    // Only the value has changed: the section line and the \n endings are those of the file
    // written above.
    QCOMPARE(readFile(m_home.settingsFile()),
             "[Communication]\nPort=" + second.slavePath().toUtf8() + "\n");

    f.clickMain("btnOpen"); // the new port, at the next open
    QVERIFY(f.serial().active());
    f.main->SendCommand(QStringLiteral("C\r\n"));
    QCOMPARE(second.receive(3), QByteArray("C\r\n"));
    QVERIFY(errors.messages.isEmpty());
}

void TestStartup::setupWithBlockedFolder()
{
    const QString folder = QFileInfo(m_home.settingsFile()).absolutePath();
    writeFile(m_home.path() + QStringLiteral("/blocker"), "x");
    // Puts a plain file where the settings folder belongs, so the folder cannot be created.
    // QFile::rename refuses an existing target, so this relies on cleanup() having cleared the
    // path after the test before.
    QVERIFY(QFile::rename(m_home.path() + QStringLiteral("/blocker"), folder));
    ErrorLog errors;
    Forms f;
    answerSetup(QStringLiteral("ttyUSB7"), true);
    f.clickMain("btnComSetup");
    // The log covers construction as well, so the single entry also shows that loading from the
    // blocked path reported nothing and only the store did.
    QCOMPARE(
        errors.messages,
        QStringList{QStringLiteral("Could not create directory \"%1\"\n\n\"%1\" is a file, not a "
                                   "folder.")
                        .arg(folder)});
    QCOMPARE(f.serial().device(), QStringLiteral("ttyUSB7")); // in use for this run
    // The file in the way must survive the failed store unchanged.
    QCOMPARE(readFile(folder), QByteArray("x"));
}

// Centred by the size it is shown at, wherever the main window stands.
void TestStartup::setupCentredOnMainWindow()
{
    ErrorLog errors;
    Forms f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    // Two positions are tried, because a dialog put at a fixed place could match one of them by
    // chance.
    for (const QPoint &at : {QPoint(336, 127), QPoint(20, 40)}) {
        f.main->move(at);
        QRect shown;
        // The answer serves one dialog, so it is set up again on each pass. The geometry is taken
        // while the dialog is showing, before reject() closes it.
        onNextModal([&shown](QWidget *dialog) {
            shown = dialog->frameGeometry();
            qobject_cast<QDialog *>(dialog)->reject();
        });
        QTest::mouseClick(f.mainControl("btnComSetup"), Qt::LeftButton);
        const QPoint off = shown.center() - f.main->frameGeometry().center();
        // One pixel is allowed because QRect::center() works in whole numbers: a frame from x = 0
        // that is 640 wide has its centre at (0 + 639) / 2 = 319, the half being dropped.
        QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
                 qPrintable(QStringLiteral("%1 px right, %2 px down").arg(off.x()).arg(off.y())));
    }
    QVERIFY(errors.messages.isEmpty());
}

// Screen readers and accessibility-driven tools find each control by its caption,
// or by the label of a field.
void TestStartup::everyControlHasAccessibleName()
{
    Forms f;
    QHash<QString, QString> names;
    for (QWidget *window :
         {static_cast<QWidget *>(f.main.get()), static_cast<QWidget *>(f.debug.get())}) {
        for (QWidget *w : window->findChildren<QWidget *>()) {
            // Leaves out what cannot take the focus, unnamed widgets and Qt's own inner parts,
            // whose object names begin with "qt_".
            if (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() ||
                w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            const QString name = a->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(w->objectName()));
            // The window's name is part of the key, so controls with the same object name in both
            // windows stay apart. A key that is not there yields an empty string, so the
            // comparisons below also fail if a control is renamed.
            names[w->objectName() + u'@' + window->objectName()] = name;
        }
    }
    QCOMPARE(names.value(QStringLiteral("leAz@TfrmMain")), QStringLiteral("Align current Az to:"));
    QCOMPARE(names.value(QStringLiteral("btnGetFW@TfrmMain")), QStringLiteral("Firmware version"));
    QCOMPARE(names.value(QStringLiteral("Edit1@TfrmDebug")), QStringLiteral("Command"));
}

// The icons are resources linked into the program: a lost registration shows here.
void TestStartup::iconInEverySize()
{
    const QList<QSize> sizes = pivotrix::applicationIcon().availableSizes();
    for (int side : {16, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
}

void TestStartup::errorDialog()
{
    // A full stop is added to a message without one; the check after this shows that "Done." does
    // not get a second.
    QCOMPARE(pivotrix::errorDialogText(QStringLiteral("Could not open device /dev/x")),
             QStringLiteral("Could not open device /dev/x.\n\nPress OK to ignore and risk data "
                            "corruption.\nPress Abort to kill the program."));
    QVERIFY(
        pivotrix::errorDialogText(QStringLiteral("Done.")).startsWith(QLatin1String("Done.\n\n")));

    // The real dialog: error icon, OK the default and the Escape answer, and Abort.
    bool seen = false;
    // A failed check returns from the lambda before seen is set, so the test also fails at
    // QVERIFY(seen), as it does when no dialog appears.
    onNextModal([&seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
        QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Abort);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
        QVERIFY(box->text().startsWith(QLatin1String("Boom.\n\n")));
        seen = true;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(pivotrix::reportError(QStringLiteral("Boom")), pivotrix::ErrorChoice::Ok);
    QVERIFY(seen);
    QVERIFY(!pivotrix::abortRequested());
}

// An error shown when no dialog is open any more (raised after Setup closed, or held
// back while another error was answered) appears over the main window, not in the
// middle of the screen.
void TestStartup::errorDialogOverMainWindow_data()
{
    QTest::addColumn<bool>("afterSetup"); // else held back behind another error
    QTest::newRow("raised after Setup closed") << true;
    QTest::newRow("held back behind another error") << false;
}

void TestStartup::errorDialogOverMainWindow()
{
    QFETCH(bool, afterSetup);
    const QString folder = QFileInfo(m_home.settingsFile()).absolutePath();
    writeFile(folder, "x"); // the store after Setup fails
    Forms f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    f.main->move(150, 60); // away from the screen's middle, with room around it

    QStringList shown;
    QRect at;
    // Captures the locals by reference, so the dialog must be answered before the test returns;
    // the QTRY_COMPARE below waits for that. The first line of the text is enough to tell which
    // error was shown.
    const auto answerError = [&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        shown << box->text().section(u'\n', 0, 0);
        at = box->frameGeometry();
        QTest::keyClick(box, Qt::Key_Escape);
    };
    if (afterSetup) {
        onNextModal([&](QWidget *dialog) {
            // Set up from inside the Setup dialog and before reject(), since the store that fails
            // follows the closing and its error is the next dialog.
            onNextModal(answerError);
            qobject_cast<QDialog *>(dialog)->reject();
        });
        QTest::mouseClick(f.mainControl("btnComSetup"), Qt::LeftButton);
    } else {
        onNextModal([&](QWidget *first) {
            pivotrix::reportError(QStringLiteral("Second")); // waits for the first
            // Must come before the Escape, which closes the first error and lets the second one
            // show. The first is not added to shown, so one entry is expected in both rows.
            onNextModal(answerError);
            QTest::keyClick(first, Qt::Key_Escape);
        });
        pivotrix::reportError(QStringLiteral("First"));
    }
    // Polls with the event loop running, as the error may appear only after the calls above have
    // returned.
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), afterSetup
                                ? QStringLiteral("Could not create directory \"%1\"").arg(folder)
                                : QStringLiteral("Second."));
    const QPoint off = at.center() - f.main->frameGeometry().center();
    QVERIFY2(qAbs(off.x()) <= 3 && qAbs(off.y()) <= 3,
             qPrintable(QStringLiteral("%1 px right, %2 px down").arg(off.x()).arg(off.y())));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
