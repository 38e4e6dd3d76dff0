#include "ui/windows.h"

#include "link/sessionrecord.h"
#include "link/settingsfile.h"
#include "ui/errorguard.h"

namespace pivotrix {

Windows::Windows()
    : record(std::make_unique<SessionRecord>(conversation, recordOptions(settings::filePath())))
    , frmMain(std::make_unique<TfrmMain>(conversation))
    , frmDebug(std::make_unique<TfrmDebug>(conversation))
{
    frmMain->setConsole(frmDebug.get());
    setDialogFallbackParent(frmMain.get());
    // Told after the event: the record fails inside a receive event or a send.
    QObject::connect(record.get(), &SessionRecord::failed, frmMain.get(), &reportErrorLater);
    record->pruneOldRecords();
}

Windows::~Windows()
{
    frmDebug.reset();
    frmMain.reset();
}

} // namespace pivotrix
