#include "ui/windows.h"

#include "link/commandline.h"
#include "link/seriallink.h"
#include "link/sessionrecord.h"
#include "link/settingsfile.h"
#include "ui/errorguard.h"

namespace pivotrix {

Windows::Windows()
    : record(std::make_unique<SessionRecord>(conversation, recordOptions(settings::filePath())))
    , frmMain(std::make_unique<TfrmMain>(conversation))
    , frmDebug(std::make_unique<TfrmDebug>(conversation))
    , frmAntenna(std::make_unique<TfrmAntenna>())
{
    frmMain->setConsole(frmDebug.get());
    frmMain->setAntenna(frmAntenna.get());
    // The position comes from the lines as they are logged; a closed port knows none.
    QObject::connect(&conversation, &Conversation::linesLogged, &reader,
                     &PositionReader::readLines);
    QObject::connect(&conversation.link(), &SerialLink::activeChanged, &reader,
                     [this](bool active) {
                         if (!active)
                             reader.clear();
                     });
    QObject::connect(&reader, &PositionReader::changed, frmAntenna.get(),
                     &TfrmAntenna::showPosition);
    // Stop and Read go the way of every command: echoed, logged, recorded, and refused
    // with the plain notice on a closed port (the window's handler shows it).
    QObject::connect(frmAntenna.get(), &TfrmAntenna::stopRequested, &conversation,
                     [this] { conversation.send(commandLine(QStringLiteral("S"))); });
    QObject::connect(frmAntenna.get(), &TfrmAntenna::readRequested, &conversation,
                     [this] { conversation.send(commandLine(QStringLiteral("C2"))); });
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
    frmAntenna.reset();
    frmDebug.reset();
    frmMain.reset();
}

} // namespace pivotrix
