#pragma once

#include "link/conversation.h"
#include "link/positionreader.h"
#include "link/settingsfile.h"
#include "share/sharequeue.h"
#include "share/shareserver.h"
#include "ui/u_frmAntenna.h"
#include "ui/u_frmDebug.h"
#include "ui/u_frmMain.h"

#include <memory>

namespace pivotrix {

class SessionRecord;

// Binds the record to the conversation: every port opened starts a record, every line
// logged goes into it. Bound after the conversation's own binding to its link, so the
// unfinished line the conversation logs at a close is written before the record closes.
void listenToConversation(Conversation &conversation, SessionRecord &record);

// The program's windows and what they show, built and bound to each other in this one
// place: the program, the tests and the benchmarks all start from it. The settings file
// is read first, once, and each part is handed what it needs of it. The conversation
// comes first and goes last; the main window is created next (it is the application's
// main window), then the console, hidden. At the end the console goes first, then the
// main window, then the conversation, which closes the port. The Antenna window, added
// last, shows what the position reader takes from the conversation. The share server
// lets tracking programs steer the controller through the same conversation, one
// command at a time with the operator's; it listens only when asked.
class Windows
{
public:
    Windows();
    ~Windows();
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    // Starts sharing the controller on "[ADDRESS:]PORT" (empty: where it was shared
    // last, at first the loopback address, port 4533). Throws Error with the operator's
    // message when the text is no address or the port cannot be listened on; sharing
    // is then off.
    void startSharing(const QString &address = QString());
    void stopSharing();
    // Ends the program as "Exit" does, without a question: for the system's request to
    // end (shutdown, logout). Notes are kept where they can be.
    void endAsExit();

    const settings::Settings startSettings;
    Conversation conversation;
    std::unique_ptr<SessionRecord> record;
    PositionReader reader;
    ShareQueue shareQueue;
    ShareServer shareServer;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmDebug> frmDebug;
    std::unique_ptr<TfrmAntenna> frmAntenna;

private:
    void showSharing();

    // Where the Share box shares: the last address shared on, with the port it got.
    ShareServer::Address m_shareAddress;
};

} // namespace pivotrix
