// The "Setup" dialog's port list as the operator meets it: what each entry shows, a
// stable name picked from the list and opened, and a list that follows adapters being
// plugged in and out without disturbing what the operator picked or typed. The station
// is a fake: its device nodes are links to pseudo-terminals.
#include "link/seriallink.h"
#include "testsupport.h"
#include "ui/portsetupdialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <map>
#include <memory>

using namespace pivotrix;
using testsupport::Pty;

namespace {

// Room for a long port name beside its label.
[[maybe_unused]] const bool wideScreen = testsupport::useOffscreenScreen(1920, 1080);

// Adapters that come and go: a device folder, a by-id folder and the system's list.
class FakeStation
{
public:
    FakeStation() { QDir(m_root.path()).mkpath(QStringLiteral("dev")); }

    PortSources sources() const
    {
        PortSources s;
        s.devDir = m_root.filePath(QStringLiteral("dev"));
        s.byIdDir = byId();
        s.systemPorts = [system = m_system] { return *system; };
        return s;
    }
    QString byId() const { return m_root.filePath(QStringLiteral("serial/by-id")); }

    // Plugs in an FTDI adapter as node (ttyUSB<n>), with a stable name when asked.
    void plug(const QString &node, bool stable = true)
    {
        auto &pty = m_ptys[node];
        pty = std::make_unique<Pty>();
        const QString path = m_root.filePath(QStringLiteral("dev/") + node);
        QVERIFY(QFile::link(pty->slavePath(), path));
        PortInfo p;
        p.name = node;
        p.systemPath = path;
        p.description = QStringLiteral("FT232R USB UART");
        p.manufacturer = QStringLiteral("FTDI");
        p.serialNumber = QStringLiteral("AB") + node;
        p.vendorId = 0x0403;
        p.productId = 0x6001;
        *m_system << p;
        if (stable) {
            QDir().mkpath(byId());
            QVERIFY(QFile::link(QStringLiteral("../../dev/") + node, stableName(node)));
        }
    }
    void unplug(const QString &node)
    {
        QFile::remove(stableName(node));
        QFile::remove(m_root.filePath(QStringLiteral("dev/") + node));
        m_system->removeIf([&](const PortInfo &p) { return p.name == node; });
        m_ptys.erase(node);
    }
    QString stableName(const QString &node) const
    {
        return byId() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_AB") + node + "-if00-port0";
    }
    Pty &pty(const QString &node) { return *m_ptys.at(node); }

private:
    QTemporaryDir m_root;
    std::shared_ptr<QList<PortInfo>> m_system = std::make_shared<QList<PortInfo>>();
    std::map<QString, std::unique_ptr<Pty>> m_ptys;
};

QComboBox *portField(QWidget *dialog)
{
    return dialog->findChild<QComboBox *>(QStringLiteral("cbPort"));
}

QStringList column(QComboBox *box, int column, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < box->model()->rowCount(); ++row)
        texts << box->model()->index(row, column).data(role).toString();
    return texts;
}

// Opens the list with a click on the arrow and clicks the entry, as the operator does.
void pick(QComboBox *box, const QString &entry)
{
    testsupport::clickComboArrow(box);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const int row = int(column(box, 0).indexOf(entry));
    QVERIFY2(row >= 0, qPrintable(entry));
    // The list takes no click in the instant after it opened (a double click's time).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect rect = view->visualRect(box->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
}

} // namespace

class TestPortSetupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::failOnConnectWarnings(); }
    void listShowsWhatTheSystemKnows_data();
    void listShowsWhatTheSystemKnows();
    void portChosenAndOpened_data();
    void portChosenAndOpened();
    void typedNameKeptAsTyped_data();
    void typedNameKeptAsTyped();
    void listFollowsPlugging_data();
    void listFollowsPlugging();
    void longNameShownWhole();
};

void TestPortSetupDialog::listShowsWhatTheSystemKnows_data()
{
    QTest::addColumn<bool>("stable");
    QTest::addColumn<QStringList>("entries"); // <id>: the by-id folder

    QTest::newRow("without stable names") << false << QStringList{"ttyUSB0", "ttyUSB1"};
    QTest::newRow("with stable names")
        << true
        << QStringList{"<id>/usb-FTDI_FT232R_USB_UART_ABttyUSB0-if00-port0", "ttyUSB0",
                       "<id>/usb-FTDI_FT232R_USB_UART_ABttyUSB1-if00-port0", "ttyUSB1"};
}

void TestPortSetupDialog::listShowsWhatTheSystemKnows()
{
    QFETCH(bool, stable);
    QFETCH(QStringList, entries);
    FakeStation station;
    station.plug(QStringLiteral("ttyUSB1"), stable);
    station.plug(QStringLiteral("ttyUSB0"), stable);
    PortSetupDialog dialog(QStringLiteral("COM1"), LineSettings{}, nullptr, station.sources());
    dialog.show();
    QComboBox *box = portField(&dialog);
    entries.replaceInStrings(QStringLiteral("<id>"), station.byId());
    QCOMPARE(column(box, 0), entries);

    // Beside each name, dimmed, what the system knows; in full in its tooltip.
    const QStringList summaries = column(box, 1);
    const QStringList tips = column(box, 0, Qt::ToolTipRole);
    for (int row = 0; row < entries.size(); ++row) {
        const QString node =
            entries[row].contains(QLatin1String("ttyUSB0")) ? "ttyUSB0" : "ttyUSB1";
        const bool isStable = entries[row].startsWith(u'/');
        const QString facts = "FT232R USB UART · FTDI · serial AB" + node + " · USB 0403:6001";
        QCOMPARE(summaries[row], isStable ? "stable name of " + node + " · " + facts : facts);
        QVERIFY(tips[row].contains(QLatin1String("Serial number: AB") + node));
        QCOMPARE(tips[row].startsWith(QLatin1String("Stable name of ")), isStable);
        QCOMPARE(box->model()->index(row, 1).data(Qt::ForegroundRole).value<QBrush>().color(),
                 dialog.palette().color(QPalette::PlaceholderText));
    }
    QCOMPARE(box->currentText(), QStringLiteral("COM1")); // the current port, though not listed

    // A pick puts the bare name into the field, never the description.
    pick(box, entries.last());
    QCOMPARE(box->currentText(), entries.last());
    QCOMPARE(dialog.device(), entries.last());
    QVERIFY(box->toolTip().contains(QLatin1String("Serial number: ABttyUSB1")));
    // The list is wide enough to show the details beside the names.
    auto *view = qobject_cast<QTreeView *>(box->view());
    QVERIFY(view);
    QVERIFY(view->minimumWidth() >= view->header()->length());
}

// A port chosen in the dialog, picked from the list (a stable name) and confirmed with
// OK, or typed (a path the list does not show) and confirmed with Enter: the link keeps
// it, and opening it reaches that very device.
void TestPortSetupDialog::portChosenAndOpened_data()
{
    QTest::addColumn<bool>("typed"); // else picked
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("stable name picked, OK") << false << QByteArray("\\?CV\r\n");
    QTest::newRow("path typed, Enter") << true << QByteArray("\\E\r\n");
}

void TestPortSetupDialog::portChosenAndOpened()
{
    QFETCH(bool, typed);
    QFETCH(QByteArray, command);
    FakeStation station;
    station.plug(QStringLiteral("ttyUSB0"));
    Pty other; // not in the list
    const QString chosen =
        typed ? other.slavePath() : station.stableName(QStringLiteral("ttyUSB0"));
    Pty &device = typed ? other : station.pty(QStringLiteral("ttyUSB0"));
    SerialLink link;
    link.setDevice(QStringLiteral("ttyUSB0"));
    testsupport::onNextModal([&](QWidget *dialog) {
        if (typed) {
            QLineEdit *edit = portField(dialog)->lineEdit();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, chosen);
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            pick(portField(dialog), chosen);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        }
    });
    QVERIFY(runPortSetup(link, nullptr, station.sources()));
    QCOMPARE(link.device(), chosen);
    link.setActive(true);
    link.write(command);
    QCOMPARE(device.receive(command.size()), command);
}

// A typed name goes to the link as typed, also where the list holds it in another
// case; only a pick from the list gives the list's text.
void TestPortSetupDialog::typedNameKeptAsTyped_data()
{
    QTest::addColumn<QString>("typed");  // or, when empty, picked
    QTest::addColumn<bool>("withEnter"); // else the OK button
    QTest::addColumn<QString>("device");
    QTest::newRow("upper case, OK") << "TTYS0" << false << "TTYS0";
    QTest::newRow("upper case, Enter") << "TTYS0" << true << "TTYS0";
    QTest::newRow("mixed case, OK") << "TtyUSB1" << false << "TtyUSB1";
    QTest::newRow("the start of an entry, OK") << "ttyUSB" << false << "ttyUSB";
    QTest::newRow("the start of an entry, Enter") << "ttyUSB" << true << "ttyUSB";
    QTest::newRow("picked") << "" << false << "ttyS0";
}

void TestPortSetupDialog::typedNameKeptAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, withEnter);
    QFETCH(QString, device);
    FakeStation station;
    station.plug(QStringLiteral("ttyS0"), false);
    station.plug(QStringLiteral("ttyUSB1"), false);
    SerialLink link;
    link.setDevice(QStringLiteral("COM1"));
    testsupport::onNextModal([&](QWidget *dialog) {
        QComboBox *box = portField(dialog);
        if (typed.isEmpty()) {
            pick(box, QStringLiteral("ttyS0"));
        } else {
            QLineEdit *edit = box->lineEdit();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, typed);
        }
        if (withEnter)
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
    });
    QVERIFY(runPortSetup(link, nullptr, station.sources()));
    QCOMPARE(link.device(), device);
}

void TestPortSetupDialog::listFollowsPlugging_data()
{
    QTest::addColumn<QString>("picked"); // an entry picked from the list, or none
    QTest::addColumn<QString>("typed");  // then typed into the field
    QTest::addColumn<QString>("unplugged");
    QTest::addColumn<QString>("text"); // the field's text, before and after

    QTest::newRow("typed, cursor inside") << ""
                                          << "/dev/ttyUSB"
                                          << "ttyUSB0"
                                          << "/dev/ttyUSB";
    QTest::newRow("picked") << "ttyUSB1"
                            << ""
                            << "ttyUSB0"
                            << "ttyUSB1";
    QTest::newRow("picked, then unplugged") << "ttyUSB1"
                                            << ""
                                            << "ttyUSB1"
                                            << "ttyUSB1";
    QTest::newRow("picked, then typed over") << "ttyUSB1"
                                             << "/dev/ttyACM"
                                             << "ttyUSB0"
                                             << "ttyUSB1/dev/ttyACM";
}

void TestPortSetupDialog::listFollowsPlugging()
{
    QFETCH(QString, picked);
    QFETCH(QString, typed);
    QFETCH(QString, unplugged);
    QFETCH(QString, text);
    FakeStation station;
    station.plug(QStringLiteral("ttyUSB0"), false);
    station.plug(QStringLiteral("ttyUSB1"), false);
    PortSetupDialog dialog(QString(), LineSettings{}, nullptr, station.sources());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QComboBox *box = portField(&dialog);
    QLineEdit *edit = box->lineEdit();
    if (!picked.isEmpty())
        pick(box, picked);
    if (!typed.isEmpty()) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Left);
    }
    QCOMPARE(edit->text(), text);
    const int cursor = edit->cursorPosition();

    // An adapter that sorts first comes, one goes.
    station.plug(QStringLiteral("ttyACM0"), true);
    station.unplug(unplugged);
    QStringList expected{station.stableName(QStringLiteral("ttyACM0")), "ttyACM0", "ttyUSB0",
                         "ttyUSB1"};
    expected.removeAll(unplugged);
    QTRY_COMPARE_WITH_TIMEOUT(column(box, 0), expected, 5000);

    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->cursorPosition(), cursor);
    if (!picked.isEmpty() && picked != unplugged && typed.isEmpty())
        QCOMPARE(box->itemText(box->currentIndex()), picked);
    QCOMPARE(dialog.device(), text);
}

// A stable name is painted whole in the port field: two adapters' names differ only at
// their ends, and the field must not show just a tail.
void TestPortSetupDialog::longNameShownWhole()
{
    FakeStation station;
    station.plug(QStringLiteral("ttyUSB0"));
    const QString name = station.stableName(QStringLiteral("ttyUSB0"));
    PortSetupDialog dialog(name, LineSettings{}, nullptr, station.sources());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit *field = dialog.findChild<QComboBox *>(QStringLiteral("cbPort"))->lineEdit();
    QCOMPARE(field->text(), name);
    field->setCursorPosition(0);
    dialog.findChild<QComboBox *>(QStringLiteral("cbBaudRate"))->setFocus();
    QTRY_VERIFY(!field->hasFocus());

    // The ink painted in the field, against the same text painted alone.
    const QImage painted = field->grab().toImage();
    const std::vector<bool> ink = testsupport::inkColumns(painted, painted.rect());
    const int inkWidth = int(ink.rend() - std::find(ink.rbegin(), ink.rend(), true)) -
                         int(std::find(ink.begin(), ink.end(), true) - ink.begin());
    const qreal ratio = painted.devicePixelRatio();
    QImage alone(QSize(field->fontMetrics().horizontalAdvance(name) + 20, field->height()) * ratio,
                 QImage::Format_RGB32);
    alone.setDevicePixelRatio(ratio);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(field->font());
        p.setPen(Qt::black);
        p.drawText(QRectF(QPointF(4, 0), QSizeF(alone.size()) / ratio),
                   Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    const std::vector<bool> whole = testsupport::inkColumns(alone, alone.rect());
    const int needed = int(whole.rend() - std::find(whole.rbegin(), whole.rend(), true)) -
                       int(std::find(whole.begin(), whole.end(), true) - whole.begin());
    QVERIFY2(
        qAbs(inkWidth - needed) <= 2 * ratio,
        qPrintable(
            QStringLiteral("%1 px of ink painted, the name takes %2").arg(inkWidth).arg(needed)));
}

QTEST_MAIN(TestPortSetupDialog)
#include "tst_portsetupdialog.moc"
