#pragma once

#include "link/conversation.h"
#include "link/positionreader.h"
#include "ui/u_frmAntenna.h"
#include "ui/u_frmDebug.h"
#include "ui/u_frmMain.h"

#include <memory>

namespace pivotrix {

class SessionRecord;

// The program's windows and what they show, built and bound to each other in this one
// place: the program, the tests and the benchmarks all start from it. The conversation
// comes first and goes last; the main window is created next (it is the application's
// main window), then the console, hidden. At the end the console goes first, then the
// main window, then the conversation, which closes the port. The Antenna window, added
// last, shows what the position reader takes from the conversation.
class Windows
{
public:
    Windows();
    ~Windows();
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    Conversation conversation;
    std::unique_ptr<SessionRecord> record;
    PositionReader reader;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmDebug> frmDebug;
    std::unique_ptr<TfrmAntenna> frmAntenna;
};

} // namespace pivotrix
