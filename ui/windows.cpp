#include "ui/windows.h"

#include "link/commandline.h"
#include "link/reconnector.h"
#include "link/seriallink.h"
#include "link/sessionrecord.h"
#include "link/settingsfile.h"
#include "ui/buildstamp.h"
#include "ui/errorguard.h"
#include "ui/logmemo.h"

namespace pivotrix {
namespace {

// A file that cannot be read is reported, and every key keeps its default.
settings::Settings loadSettings()
{
    settings::Settings loaded;
    guarded([&loaded] { loaded = settings::load(settings::filePath()); });
    return loaded;
}

RecordOptions programRecordOptions(const settings::Settings &settings)
{
    RecordOptions options = recordOptions(settings);
    options.program = QStringLiteral("Pivotrix, built %1").arg(buildStamp());
    return options;
}

} // namespace

void listenToConversation(Conversation &conversation, SessionRecord &record)
{
    QObject::connect(&conversation, &Conversation::portOpened, &record, [&conversation, &record] {
        record.start(conversation.link().device(), conversation.link().lineSettings());
    });
    QObject::connect(&conversation, &Conversation::portClosed, &record, &SessionRecord::stop);
    // Each line with whose it is: the record keeps who asked.
    QObject::connect(&conversation, &Conversation::sentLogged, &record, &SessionRecord::addSent);
    QObject::connect(&conversation, &Conversation::receivedLogged, &record,
                     &SessionRecord::addReceived);
    QObject::connect(&conversation, &Conversation::eventLogged, &record, &SessionRecord::addEvent);
    QObject::connect(&conversation, &Conversation::programNoted, &record, &SessionRecord::addEvent);
    QObject::connect(&conversation, &Conversation::batchStarted, &record,
                     &SessionRecord::beginBatch);
    QObject::connect(&conversation, &Conversation::batchFinished, &record,
                     &SessionRecord::endBatch);
}

Windows::Windows()
    : startSettings(loadSettings())
    , record(std::make_unique<SessionRecord>(programRecordOptions(startSettings)))
    // The trackers' commands go the way of every command: echoed, logged, recorded, and
    // refused on a closed port (the queue answers the tracker with an error code).
    , shareQueue([this](const QByteArray &command, const QString &origin) {
        conversation.send(commandLine(QString::fromLatin1(command)), origin);
    })
    , shareServer(shareQueue)
    , frmMain(std::make_unique<TfrmMain>(conversation, startSettings.port))
    , frmDebug(std::make_unique<TfrmDebug>(conversation))
    , frmAntenna(std::make_unique<TfrmAntenna>())
{
    // Everything that shows or keeps the conversation listens to it, bound here in this
    // order: the record on disk, the console's log, the position reader, the trackers.
    listenToConversation(conversation, *record);
    conversation.setReconnects(startSettings.reconnect);
    LogMemo &log = frmDebug->log();
    log.setMaxLines(maxLogLines(startSettings.logMaxLines));
    // A tracker polling every second would push the operator's own lines out of view:
    // its lines are shown only when the operator asks for them, from then on, marked with
    // who asked (the record has them all).
    QObject::connect(&conversation, &Conversation::linesLogged, &log,
                     [this, &log](const QString &lines) {
                         const QString &origin = conversation.origin();
                         if (origin.isEmpty())
                             log.appendLines(lines);
                         else if (frmDebug->showsTrackers())
                             log.appendLines(Conversation::marked(lines, origin));
                     });
    QObject::connect(&conversation, &Conversation::batchStarted, &log, &LogMemo::beginBatch);
    QObject::connect(&conversation, &Conversation::batchFinished, &log, &LogMemo::endBatch);
    QObject::connect(&conversation, &Conversation::eventLogged, &log, &LogMemo::appendEvent);
    // The debug button follows what the controller's dump does.
    QObject::connect(&conversation, &Conversation::sentLogged, frmDebug.get(),
                     &TfrmDebug::debugLineSent);
    QObject::connect(&conversation, &Conversation::receivedLogged, frmDebug.get(),
                     &TfrmDebug::debugLinesReceived);
    QObject::connect(&conversation, &Conversation::portClosed, frmDebug.get(),
                     &TfrmDebug::debugPortClosed);
    frmMain->setConsole(frmDebug.get());
    frmMain->setAntenna(frmAntenna.get());
    // The operator's notes go into the record; the program ends only once those that
    // exist nowhere else have been asked about.
    frmDebug->setNoteKeeper([this](const QString &note) { return record->addNote(note); });
    frmMain->setLeaveCheck([this] { return frmDebug->mayLeave(); });
    // The position comes from the lines as they are logged; a closed port knows none.
    QObject::connect(&conversation, &Conversation::linesLogged, &reader,
                     &PositionReader::readLines);
    QObject::connect(&conversation.link(), &SerialLink::activeChanged, &reader,
                     [this](bool active) {
                         if (!active)
                             reader.clear();
                     });
    // A tracker's position query gets no reply from a closed port: it is told at once.
    QObject::connect(&conversation.link(), &SerialLink::activeChanged, &shareQueue,
                     [this](bool active) {
                         if (!active)
                             shareQueue.onPortClosed();
                     });
    // The Antenna window's "---" says why.
    const auto showWhyUnknown = [this] {
        frmAntenna->showWhyUnknown(conversation.waitingForDevice() ? conversation.waitingText()
                                   : conversation.link().active()
                                       ? QStringLiteral("No reading yet: press Read.")
                                       : QStringLiteral("The port is closed."));
    };
    QObject::connect(&conversation.link(), &SerialLink::activeChanged, frmAntenna.get(),
                     showWhyUnknown);
    QObject::connect(&conversation, &Conversation::waitingChanged, frmAntenna.get(),
                     showWhyUnknown);
    showWhyUnknown();
    QObject::connect(&reader, &PositionReader::changed, frmAntenna.get(),
                     &TfrmAntenna::showPosition);
    // Stop and Read go the way of every command: echoed, logged, recorded, and refused
    // with the plain notice on a closed port (the window's handler shows it).
    QObject::connect(frmAntenna.get(), &TfrmAntenna::stopRequested, &conversation,
                     [this] { conversation.send(commandLine(QStringLiteral("S"))); });
    QObject::connect(frmAntenna.get(), &TfrmAntenna::readRequested, &conversation,
                     [this] { conversation.send(commandLine(QStringLiteral("C2"))); });
    QObject::connect(&conversation, &Conversation::linesLogged, &shareQueue,
                     &ShareQueue::onLinesLogged);
    // The replies a tracker waits for are its lines, in the console and the record.
    conversation.setLineOwner([this](QStringView line) { return shareQueue.ownerOf(line); });
    QObject::connect(&shareServer, &ShareServer::note, &conversation, &Conversation::note);
    QObject::connect(frmAntenna.get(), &TfrmAntenna::shareRequested, &shareServer,
                     [this](bool on) { on ? startSharing() : stopSharing(); });
    QObject::connect(&shareServer, &ShareServer::clientCountChanged, frmAntenna.get(),
                     [this] { showSharing(); });
    showSharing();
    setDialogFallbackParent(frmMain.get());
    // Told after the event: the record fails inside a receive event or a send.
    QObject::connect(record.get(), &SessionRecord::failed, frmMain.get(), &reportErrorLater);
    // Lines that leave the console's log are read again in the record.
    QObject::connect(record.get(), &SessionRecord::started, frmDebug.get(),
                     &TfrmDebug::recordStarted);
    record->pruneOldRecords();
}

Windows::~Windows()
{
    // The trackers are let go while the windows still show it.
    shareServer.close();
    frmAntenna.reset();
    frmDebug.reset();
    frmMain.reset();
}

void Windows::startSharing(const QString &address)
{
    const ShareServer::Address where =
        address.isEmpty() ? m_shareAddress : ShareServer::parseAddress(address);
    // Kept also when it fails, so that the box offers to try the same port again.
    m_shareAddress = where;
    try {
        const QString &allowed = startSettings.shareAllow;
        shareServer.setAllowed(ShareServer::parseAllowed(allowed));
        shareServer.listen(where);
        // Port 0 took any free port: the box offers that one again.
        m_shareAddress.port = shareServer.port();
        if (!where.address.isLoopback()) {
            conversation.note(
                QStringLiteral("Sharing the controller on %1: trackers on other machines may "
                               "connect (%2)")
                    .arg(ShareServer::addressText(where.address, m_shareAddress.port),
                         allowed.trimmed().isEmpty()
                             ? QStringLiteral("any address; [Share] Allow in the settings file "
                                              "limits them")
                             : QStringLiteral("[Share] Allow=%1").arg(allowed.trimmed())));
        }
    } catch (...) {
        shareServer.close();
        showSharing();
        throw;
    }
    showSharing();
}

void Windows::endAsExit()
{
    frmDebug->keepNotes();
    frmMain->setLeaveCheck({});
    frmMain->close();
}

void Windows::stopSharing()
{
    shareServer.close();
    showSharing();
}

void Windows::showSharing()
{
    // Another address than the loopback is shown with the port: others may connect.
    const QString where =
        m_shareAddress.address.isLoopback()
            ? QStringLiteral("port %1").arg(m_shareAddress.port)
            : ShareServer::addressText(m_shareAddress.address, m_shareAddress.port);
    frmAntenna->showSharing(shareServer.isListening(), where, shareServer.clientCount());
}

} // namespace pivotrix
