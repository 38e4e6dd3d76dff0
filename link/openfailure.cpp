/*
 * Works out why a serial port could not be opened and words it for the operator, with the remedy.
 * Probing and wording are kept apart: probeOpenFailure() questions the system and fills an
 * OpenFacts, while explainOpenFailure() and openFailureMessage() build their text from those facts
 * alone, without asking the system again. On Unix the probe combines the device node, lock files,
 * access rights and /proc, and the first check that settles the cause ends it; elsewhere
 * QSerialPort's error code decides. A cause that nothing settles stays Other and is told in the
 * system's own words.
 */
#include "link/openfailure.h"

#include "link/portlist.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
#endif

namespace pivotrix {
namespace {

QString quoted(const QString &s)
{
    return u'"' + s + u'"';
}

// The cases go from the one with least to offer to the plain one: without a group name there is no
// command to suggest, and joining the group helps only if its mode bits let it read and write.
// Only after both are ruled out does membership matter.
QString permissionText(const OpenFacts &f)
{
    const QString addUser = QStringLiteral("sudo usermod -aG %1 %2").arg(f.group, f.user);
    if (f.group.isEmpty())
        return QStringLiteral("Permission denied: user %1 may not open %2. Ask the computer's "
                              "administrator for read and write access to it.")
            .arg(quoted(f.user), f.path);
    if (!f.groupMayOpen)
        return QStringLiteral("Permission denied: only the owner of %1 may open it, not its group "
                              "%2. A udev rule that sets GROUP=\"dialout\", MODE=\"0660\" for the "
                              "device opens it to that group; then add the user with %3 and log "
                              "out and in again.")
            .arg(f.path, quoted(f.group),
                 quoted(QStringLiteral("sudo usermod -aG dialout %1").arg(f.user)));
    if (f.inGroupNotYet)
        return QStringLiteral("Permission denied: %1 belongs to group %2, and user %3 was added "
                              "to it after this login began. Log out and in again (or restart "
                              "the computer), then press \"Open COM\".")
            .arg(f.path, quoted(f.group), quoted(f.user));
    return QStringLiteral("Permission denied: %1 belongs to group %2, and user %3 is not in it. "
                          "Add the user with %4, then log out and in again.")
        .arg(f.path, quoted(f.group), quoted(f.user), quoted(addUser));
}

QString busyText(const OpenFacts &f)
{
    // Tested before the holder, so the advice about ModemManager wins even when a holding process
    // was found as well.
    if (f.modemManager) {
        // Narrows the suggested udev rule to this one adapter. With vendor 2341 and product 0043
        // it becomes ATTRS{idVendor}=="2341", ATTRS{idProduct}=="0043", followed by the ENV part;
        // if either id is unknown, both matches are left out.
        const QString match =
            f.usbVendor.isEmpty() || f.usbProduct.isEmpty()
                ? QString()
                : QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", ")
                      .arg(f.usbVendor, f.usbProduct);
        return QStringLiteral("The port is busy: ModemManager probes every new ttyACM device for "
                              "some seconds after it is plugged in. Wait a moment, then press "
                              "\"Open COM\" again. To keep ModemManager away from the controller "
                              "for good, put the udev rule %1ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a "
                              "file in /etc/udev/rules.d/ and plug the controller in again, or "
                              "remove ModemManager if no modem needs it.")
            .arg(match);
    }
#ifdef Q_OS_WIN
    // Windows tells no holder of a port.
    const QString anyone = QStringLiteral("another program holds it (a serial terminal, a "
                                          "tracking program, another Pivotrix)");
#else
    const QString anyone = QStringLiteral("another program holds it (%1 names it)")
                               .arg(quoted(QStringLiteral("fuser -v ") + f.path));
#endif
    // Three degrees of knowledge: no name and no id gives the general text, an id alone gives
    // "process 1234 holds it", and both give "minicom (process 1234) holds it".
    const QString who = f.holder.isEmpty() && f.holderPid == 0 ? anyone
                        : f.holder.isEmpty()
                            ? QStringLiteral("process %1 holds it").arg(f.holderPid)
                            : QStringLiteral("%1 (process %2) holds it")
                                  .arg(f.holder, QString::number(f.holderPid));
    return QStringLiteral("The port is busy: %1. Close that program, then press \"Open COM\" "
                          "again.")
        .arg(who);
}

} // namespace

// Each cause returns its own paragraph except Other, which leaves the switch and quotes the system
// message.
QString explainOpenFailure(const OpenFacts &f)
{
    switch (f.cause) {
    case OpenCause::NoName:
        return QStringLiteral("No port is chosen: pick the controller's port in \"Setup COM\", "
                              "then press \"Open COM\".");
    case OpenCause::NameTooLong:
        return QStringLiteral("The port name is too long: %1 characters, more than any device "
                              "name can have. Pick the controller's port in \"Setup COM\", then "
                              "press \"Open COM\".")
            .arg(f.path.size());
    case OpenCause::NotPresent:
        // A dangling link is told apart first because the remedy differs: the operator should keep
        // the chosen name and plug the adapter in, not pick another port.
        if (f.stableName) {
            // The operator already uses the name that survives plugging in again.
            const QString present =
                f.presentPorts.isEmpty()
                    ? QStringLiteral("No serial port is present now.")
                    : QStringLiteral("Present now: %1.")
                          .arg(f.presentPorts.join(QStringLiteral(", ")));
            return QStringLiteral("The device is not there: the adapter behind this stable name "
                                  "is unplugged. Plug it in again (the stable name finds it "
                                  "under whatever number it gets), then press \"Open COM\". %1")
                .arg(present);
        }
        if (f.presentPorts.isEmpty())
            return QStringLiteral("The device is not there, and no serial port is present now: "
                                  "plug the controller in, check its cable, then press \"Open "
                                  "COM\" again.");
        return QStringLiteral("The device is not there: it is unplugged, or it came back under "
                              "another number. Present now: %1. Pick the controller in \"Setup "
                              "COM\", by its stable name where it has one: that name survives "
                              "plugging in again.")
            .arg(f.presentPorts.join(QStringLiteral(", ")));
    case OpenCause::NotSerial:
        return QStringLiteral("%1 is not a serial port: pick the controller's port in \"Setup "
                              "COM\".")
            .arg(f.path);
    case OpenCause::PermissionDenied:
        return permissionText(f);
    case OpenCause::Busy:
        return busyText(f);
    case OpenCause::Other:
        break;
    }
    // An empty system message still yields a full sentence, "The system reports: no reason.", and
    // a message that already ends in a full stop does not get a second one.
    QString reason = f.systemMessage.isEmpty() ? QStringLiteral("no reason") : f.systemMessage;
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("The system reports: %1").arg(reason);
}

// The Windows detail is left out for Other, whose explanation already contains the system message
// and would show it twice.
QString openFailureMessage(const OpenFacts &facts)
{
    QString message = QStringLiteral("Could not open device ") + facts.path +
                      QStringLiteral("\n\n") + explainOpenFailure(facts);
#ifdef Q_OS_WIN
    // Windows' own words and code, which its forums and the adapter's maker ask for.
    if (facts.cause != OpenCause::Other && !facts.systemMessage.isEmpty())
        message += QStringLiteral("\n\nSystem detail: ") + facts.systemMessage;
#endif
    return message;
}

namespace {

// What is there now, e.g. "ttyUSB1 (FT232R USB UART)" or "COM3 (USB Serial Port)".
QStringList presentPorts()
{
    QStringList names;
    // Entries with a stable name are skipped, so the list shows the plain device names only.
    for (const PortInfo &p : listPorts(PortSources{})) {
        if (p.isStable())
            continue;
        // Both values go into one arg() call, which substitutes in a single pass, so a "%1" inside
        // a device's description is left as it is.
        names << (p.description.isEmpty() ? p.name
                                          : QStringLiteral("%1 (%2)").arg(p.name, p.description));
    }
    return names;
}

#ifdef Q_OS_UNIX

// What the running processes tell, in one pass over /proc: one that has the device
// open (among those we may look into), and whether ModemManager runs.
struct ProcessFacts
{
    std::optional<PortHolder> holder;
    bool modemManager = false;
};

// The device must be given as its canonical path, since it is compared as text with the targets of
// the /proc/<pid>/fd links; a by-id link would match none of them.
ProcessFacts scanProcesses(const QString &device)
{
    ProcessFacts facts;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &p : pids) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        // Drops the entries of /proc that are not process ids, such as "self", and this program
        // itself.
        if (!ok || pid == ::getpid())
            continue;
        const QString name = processName(pid);
        if (name == QLatin1String("ModemManager"))
            facts.modemManager = true;
        // One holder is enough, but the loop goes on reading names, as ModemManager may come later
        // in the list.
        if (facts.holder)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // QDir::System is needed because Qt counts device nodes as system files and would
        // otherwise leave out the very links looked for. A folder that may not be read lists
        // nothing, so its process is passed over.
        for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
            if (fd.symLinkTarget() == device) {
                facts.holder = PortHolder{pid, name};
                break;
            }
        }
    }
    return facts;
}

// Fills in what permissionText() needs. A user without a password entry is shown by number, and
// the group comparison is then skipped because getgrouplist() needs a name.
void permissionFacts(OpenFacts &f, const struct stat &st)
{
    // Copied at once: the next look-up may reuse the library's buffer.
    const passwd *pw = ::getpwuid(::geteuid());
    const QByteArray user = pw ? QByteArray(pw->pw_name) : QByteArray();
    const gid_t primary = pw ? pw->pw_gid : ::getegid();
    f.user = pw ? QString::fromLocal8Bit(user) : QString::number(::geteuid());
    const group *gr = ::getgrgid(st.st_gid);
    f.group = gr ? QString::fromLocal8Bit(gr->gr_name) : QString();
    // Both bits are required: mode 0660 passes, 0640 and 0600 do not.
    f.groupMayOpen = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (user.isEmpty() || f.group.isEmpty())
        return;
    // In the group database, but not among the groups this login began with.
    int count = 64;
    std::vector<gid_t> listed(static_cast<size_t>(count));
    // When 64 places are too few, the call fails and puts the number needed in count. For a user
    // in 70 groups the list grows to 70 and the second call fills it.
    if (::getgrouplist(user.constData(), primary, listed.data(), &count) < 0) {
        listed.resize(size_t(count));
        ::getgrouplist(user.constData(), primary, listed.data(), &count);
    }
    // Cuts the unused places off. They hold 0, which is a real group id, and would make the user
    // seem a member of a device's group 0.
    listed.resize(size_t(qMax(count, 0)));
    const bool inDatabase = std::find(listed.begin(), listed.end(), st.st_gid) != listed.end();
    // The first call, with size 0, only asks how many groups there are; the second fetches them. A
    // result of -1 is taken as no groups, so it never becomes a huge size.
    std::vector<gid_t> current(size_t(qMax(::getgroups(0, nullptr), 0)));
    current.resize(size_t(qMax(::getgroups(int(current.size()), current.data()), 0)));
    // The effective group is compared separately, since getgroups() need not include it.
    const bool inSession = ::getegid() == st.st_gid ||
                           std::find(current.begin(), current.end(), st.st_gid) != current.end();
    f.inGroupNotYet = inDatabase && !inSession;
}

void modemManagerFacts(OpenFacts &f, const QString &device, const struct stat &st,
                       bool modemManagerRuns)
{
    constexpr qint64 JustPluggedSeconds = 30;
    // The node's status-change time stands for the moment of plugging in: 12 seconds ago counts as
    // new, 31 does not. A later change of its owner or mode renews that time too.
    const qint64 age = QDateTime::currentSecsSinceEpoch() - qint64(st.st_ctime);
    if (!QFileInfo(device).fileName().startsWith(QLatin1String("ttyACM")) ||
        age > JustPluggedSeconds || !modemManagerRuns)
        return;
    f.modemManager = true;
    for (const PortInfo &p : systemPorts()) {
        // Ports are matched by resolved path, and both ids must be known. If no port qualifies,
        // the ids stay empty and busyText() words the rule without them.
        if (QFileInfo(p.systemPath).canonicalFilePath() == device && p.vendorId && p.productId) {
            f.usbVendor = usbIdText(*p.vendorId);
            f.usbProduct = usbIdText(*p.productId);
        }
    }
}

#endif

} // namespace

// Call it soon after the failed open, as it examines the present state of the system, which may
// already have changed. The order of the Unix checks matters: each relies on the earlier ones
// having found nothing.
OpenFacts probeOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                           const QString &errorString)
{
    OpenFacts f;
    f.path = path;
    f.systemMessage = errorString;
    if (path.isEmpty()) {
        f.cause = OpenCause::NoName;
        return f;
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    // stat() follows links, so a stable name whose adapter is out fails here with ENOENT just like
    // a missing node; the lstat() below looks at the link itself to tell them apart.
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENAMETOOLONG) {
            f.cause = OpenCause::NameTooLong;
            return f;
        }
        // Failures other than a missing path say nothing certain about the device, so the cause
        // stays Other.
        if (errno != ENOENT && errno != ENOTDIR)
            return f;
        f.cause = OpenCause::NotPresent;
        f.presentPorts = presentPorts();
        // A link that is there but leads nowhere: a stable name whose adapter is out.
        struct stat link = {};
        f.stableName = ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        return f;
    }
    if (!S_ISCHR(st.st_mode) || error == QSerialPort::UnsupportedOperationError) {
        f.cause = OpenCause::NotSerial;
        return f;
    }
    // Lock files and /proc know the device by its real node, so a link such as one in
    // /dev/serial/by-id is resolved before either is asked.
    const QString device = QFileInfo(path).canonicalFilePath();
    // Asked before the access rights, so a port that is locked is reported as busy even to a user
    // who may not open it.
    if (const auto held = lockHolder(device)) {
        f.cause = OpenCause::Busy;
        f.holderPid = held->pid;
        f.holder = held->program;
        return f;
    }
    // Must come before the PermissionError branch, which takes that error to mean a busy port
    // because missing rights have been ruled out here.
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        f.cause = OpenCause::PermissionDenied;
        permissionFacts(f, st);
        return f;
    }
    if (error == QSerialPort::PermissionError) {
        // The device lets us in, so it is taken (EBUSY): by a program that keeps no
        // lock file, or by ModemManager looking at a new device.
        f.cause = OpenCause::Busy;
        const ProcessFacts processes = scanProcesses(device);
        if (processes.holder) {
            f.holderPid = processes.holder->pid;
            f.holder = processes.holder->program;
        }
        modemManagerFacts(f, device, st, processes.modemManager);
        return f;
    }
    // The node exists, yet opening it found no device behind it. stableName stays false, so the
    // text lists the present ports and suggests picking one.
    if (error == QSerialPort::DeviceNotFoundError) {
        f.cause = OpenCause::NotPresent;
        f.presentPorts = presentPorts();
    }
#else
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        f.cause = OpenCause::NotPresent;
        f.presentPorts = presentPorts();
        break;
    case QSerialPort::PermissionError:
        f.cause = OpenCause::Busy; // Windows denies access to a port that is in use
        break;
    case QSerialPort::UnsupportedOperationError:
        f.cause = OpenCause::NotSerial;
        break;
    default:
        break;
    }
#endif
    return f;
}

} // namespace pivotrix
