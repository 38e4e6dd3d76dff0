// The port list: the system's ports with what it knows of them, the adapters' stable
// names from a by-id folder, their order, and the cheap check for ports coming and
// going. The folders are fakes: plain files stand in for device nodes.
#include "link/portlist.h"

#include <QtTest>

using namespace pivotrix;

namespace {

// A device folder and a by-id folder under a temporary folder.
struct FakeDev
{
    // Deletes the whole tree when the FakeDev goes, so the fake must outlive any list or watch
    // that still reads it.
    QTemporaryDir root;
    QString dev() const { return root.filePath(QStringLiteral("dev")); }
    QString byId() const { return root.filePath(QStringLiteral("serial/by-id")); }

    // Only the device folder is made here. The by-id folder appears with the first link(), so a
    // row without stable names also covers a missing by-id folder.
    FakeDev() { QDir(root.path()).mkpath(QStringLiteral("dev")); }

    // A device node stand-in and the system's entry for it.
    PortInfo node(const QString &name) const
    {
        // Opening for writing creates an empty file, and the temporary closes it at the end of the
        // statement. A second call for the same name leaves the same empty file, which
        // listContent() relies on.
        QFile(dev() + u'/' + name).open(QIODevice::WriteOnly);
        PortInfo p;
        p.name = name;
        p.systemPath = dev() + u'/' + name;
        if (name.startsWith(QLatin1String("ttyUSB"))) {
            p.description = QStringLiteral("FT232R USB UART");
            p.manufacturer = QStringLiteral("FTDI");
            // Only the last character of the name goes in, so ttyUSB10 gets A50285B0, the same as
            // ttyUSB0 would.
            p.serialNumber = QStringLiteral("A50285B") + name.back();
            p.vendorId = 0x0403;
            p.productId = 0x6001;
        } else if (name.startsWith(QLatin1String("ttyACM"))) {
            p.description = QStringLiteral("Arduino Uno");
            p.manufacturer = QStringLiteral("Arduino (www.arduino.cc)");
            p.vendorId = 0x2341;
            p.productId = 0x0043;
        }
        return p;
    }
    // A stable name as udev makes it: a relative link into the device folder.
    void link(const QString &name, const QString &node) const
    {
        QDir().mkpath(byId());
        // QFile::link() fails when the name exists, so the old link goes first; this lets a test
        // point a stable name at another node.
        QFile::remove(byId() + u'/' + name);
        // The target is resolved from the link's own folder: two levels up from root/serial/by-id
        // is root, then dev. A failed QVERIFY leaves only this function, not the slot that called
        // it.
        QVERIFY(QFile::link(QStringLiteral("../../dev/") + node, byId() + u'/' + name));
    }
};

} // namespace

// listPorts() works from entries handed to it plus the by-id folder, while PortWatch is given the
// folders and compares them between calls. The slots build their own fakes, so they can run in any
// order.
class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void listContent_data();
    void listContent();
    void details();
    void watchNoticesPlugging();
    void windowsInstanceIds_data();
    void windowsInstanceIds();
};

void TestPortList::listContent_data()
{
    QTest::addColumn<QStringList>("nodes");    // device nodes the system reports
    QTest::addColumn<QStringList>("links");    // stable names: "name=node"
    QTest::addColumn<QStringList>("expected"); // "entry | summary", with <id> for the by-id folder

    // ttyUSB2 is reported twice and must be listed once. Numbers compare by value, so 2 comes
    // before 10, where plain text order would put ttyUSB10 first.
    QTest::newRow("no stable names, numbers in order")
        << QStringList{"ttyUSB10", "ttyS0", "ttyUSB2", "ttyACM0", "ttyUSB2"} << QStringList{}
        << QStringList{"ttyACM0 | Arduino Uno · Arduino (www.arduino.cc) · USB 2341:0043",
                       "ttyS0 | ",
                       "ttyUSB2 | FT232R USB UART · FTDI · serial A50285B2 · USB 0403:6001",
                       "ttyUSB10 | FT232R USB UART · FTDI · serial A50285B0 · USB 0403:6001"};
    // A stable name sorts by the port it leads to: the Arduino link stands before ttyACM0, the
    // FTDI link after ttyS0. Sorted by their own text, the two links would stand together.
    QTest::newRow("stable names before their port, with its details")
        << QStringList{"ttyUSB0", "ttyACM0", "ttyS0"}
        << QStringList{"usb-FTDI_FT232R_USB_UART_A50285B0-if00-port0=ttyUSB0",
                       "usb-Arduino__www.arduino.cc__0043_7543-if00=ttyACM0"}
        << QStringList{"<id>/usb-Arduino__www.arduino.cc__0043_7543-if00 | stable name of ttyACM0 "
                       "· Arduino Uno · Arduino (www.arduino.cc) · USB 2341:0043",
                       "ttyACM0 | Arduino Uno · Arduino (www.arduino.cc) · USB 2341:0043",
                       "ttyS0 | ",
                       "<id>/usb-FTDI_FT232R_USB_UART_A50285B0-if00-port0 | stable name of "
                       "ttyUSB0 · FT232R USB UART · FTDI · serial A50285B0 · USB 0403:6001",
                       "ttyUSB0 | FT232R USB UART · FTDI · serial A50285B0 · USB 0403:6001"};
    QTest::newRow("an unplugged adapter's stable name is left out")
        << QStringList{"ttyUSB1"}
        << QStringList{"usb-FTDI_FT232R_USB_UART_A50285B0-if00-port0=ttyUSB0",
                       "usb-FTDI_FT232R_USB_UART_A50285B1-if00-port0=ttyUSB1"}
        << QStringList{"<id>/usb-FTDI_FT232R_USB_UART_A50285B1-if00-port0 | stable name of "
                       "ttyUSB1 · FT232R USB UART · FTDI · serial A50285B1 · USB 0403:6001",
                       "ttyUSB1 | FT232R USB UART · FTDI · serial A50285B1 · USB 0403:6001"};
    // Links of one port are ordered by their own names, "pci" before "usb", though the row gives
    // them the other way round.
    QTest::newRow("two stable names of one port")
        << QStringList{"ttyACM0"}
        << QStringList{"usb-Arduino_Uno_7543-if00=ttyACM0", "pci-0000:00:14.0-usb-0:2:1.0=ttyACM0"}
        << QStringList{"<id>/pci-0000:00:14.0-usb-0:2:1.0 | stable name of ttyACM0 · Arduino Uno "
                       "· Arduino (www.arduino.cc) · USB 2341:0043",
                       "<id>/usb-Arduino_Uno_7543-if00 | stable name of ttyACM0 · Arduino Uno · "
                       "Arduino (www.arduino.cc) · USB 2341:0043",
                       "ttyACM0 | Arduino Uno · Arduino (www.arduino.cc) · USB 2341:0043"};
}

void TestPortList::listContent()
{
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, links);
    QFETCH(QStringList, expected);
    FakeDev fake;
    QList<PortInfo> system;
    for (const QString &n : nodes)
        system << fake.node(n);
    for (const QString &l : links) {
        fake.node(l.section(u'=', 1)); // the node is there, whether the system reports it or not
        fake.link(l.section(u'=', 0, 0), l.section(u'=', 1));
    }
    // An unplugged adapter: its node is gone, its link dangles.
    for (const QString &l : links) {
        if (!nodes.contains(l.section(u'=', 1)))
            QFile::remove(fake.dev() + u'/' + l.section(u'=', 1));
    }

    QStringList shown;
    for (const PortInfo &p : listPorts(system, fake.byId()))
        shown << p.name + QStringLiteral(" | ") + portSummary(p);
    // The temporary folder's path differs from run to run, so the table holds a placeholder that
    // is filled in once the fake exists.
    expected.replaceInStrings(QStringLiteral("<id>"), fake.byId());
    QCOMPARE(shown, expected);
}

void TestPortList::details()
{
    FakeDev fake;
    const QList<PortInfo> system{fake.node(QStringLiteral("ttyUSB0"))};
    fake.link(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285B0-if00-port0"),
              QStringLiteral("ttyUSB0"));
    const QList<PortInfo> ports = listPorts(system, fake.byId());
    // QCOMPARE returns from the slot on failure, so the indexing below does not run past the end
    // of a shorter list.
    QCOMPARE(ports.size(), 2);
    const QString node = fake.dev() + QStringLiteral("/ttyUSB0");
    QCOMPARE(portDetails(ports[0]),
             "Stable name of ttyUSB0 (" + node +
                 "): it stays the same when the adapter is plugged in again or gets another "
                 "number, so it is the best name to remember.\n"
                 "Description: FT232R USB UART\nManufacturer: FTDI\nSerial number: A50285B0\n"
                 "USB vendor:product: 0403:6001");
    QCOMPARE(portDetails(ports[1]), node + "\nDescription: FT232R USB UART\nManufacturer: FTDI\n"
                                           "Serial number: A50285B0\n"
                                           "USB vendor:product: 0403:6001");
    // With no other facts set, the details are the path alone, without empty labels or a trailing
    // line end.
    PortInfo bare;
    bare.name = QStringLiteral("ttyS0");
    bare.systemPath = QStringLiteral("/dev/ttyS0");
    QCOMPARE(portDetails(bare), QStringLiteral("/dev/ttyS0"));
}

void TestPortList::watchNoticesPlugging()
{
    FakeDev fake;
    PortSources sources;
    sources.devDir = fake.dev();
    sources.byIdDir = fake.byId();
    PortWatch watch(sources);
    // The state at construction is the baseline, so the first call reports nothing. The by-id
    // folder does not exist yet, and that must not count as a change.
    QVERIFY(!watch.changed());

    fake.node(QStringLiteral("ttyUSB0")); // plugged in
    QVERIFY(watch.changed());
    // Asking takes in the new state, so one event is reported once; a caller that drops the answer
    // loses it.
    QVERIFY(!watch.changed());
    fake.link(QStringLiteral("usb-FTDI_A50285B0-if00-port0"), QStringLiteral("ttyUSB0"));
    QVERIFY(watch.changed());
    // Plugged in again under another number: the stable name stays, its target moves.
    QFile::rename(fake.dev() + QStringLiteral("/ttyUSB0"), fake.dev() + QStringLiteral("/ttyUSB1"));
    QVERIFY(watch.changed());
    // link() puts the same name back with a new target. The folder's names are the same as before,
    // so comparing names alone would miss this step.
    fake.link(QStringLiteral("usb-FTDI_A50285B0-if00-port0"), QStringLiteral("ttyUSB1"));
    QVERIFY(watch.changed());
    QVERIFY(!watch.changed());
    // ttyUSB1 stays in the device folder, so the change must be seen from the vanished by-id
    // folder alone.
    QDir(fake.root.filePath(QStringLiteral("serial"))).removeRecursively(); // unplugged
    QVERIFY(watch.changed());
}

// What SetupAPI names a port's device by, on Windows.
void TestPortList::windowsInstanceIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("usbIds"); // as the list shows them; empty: none
    QTest::addColumn<QString>("serial");

    // Plus signs separate the parts here. The text after the ids is not taken as a serial number,
    // so none is expected.
    QTest::newRow("FTDI's own driver") << "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"
                                       << "0403:6001"
                                       << "";
    QTest::newRow("USB, with serial number") << "USB\\VID_0403&PID_6001\\A50285BI"
                                             << "0403:6001"
                                             << "A50285BI";
    // An instance part like this one, with "&" in it, is made up by Windows and not read from the
    // device, so it gives no serial number.
    QTest::newRow("USB, lower case, made-up serial") << "USB\\vid_2341&pid_0043\\6&1A2B3C&0&2"
                                                     << "2341:0043"
                                                     << "";
    // The interface part after the product id is skipped, and the ids come out in lower case: 10C4
    // becomes 10c4.
    QTest::newRow("USB interface of a composite device")
        << "USB\\VID_10C4&PID_EA60&MI_00\\7&2F3A&0&0000"
        << "10c4:ea60"
        << "";
    QTest::newRow("built-in port") << "ACPI\\PNP0501\\1"
                                   << ""
                                   << "";
}

void TestPortList::windowsInstanceIds()
{
    QFETCH(QString, id);
    QFETCH(QString, usbIds);
    QFETCH(QString, serial);
    PortInfo p;
    readInstanceId(id, p);
    // Both ids must be set before they are dereferenced. A null QString compares equal to the
    // table's empty text, which covers ports without USB ids.
    QCOMPARE(p.vendorId && p.productId ? usbIdText(*p.vendorId) + u':' + usbIdText(*p.productId)
                                       : QString(),
             usbIds);
    QCOMPARE(p.serialNumber, serial);
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
