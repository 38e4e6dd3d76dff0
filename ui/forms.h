#pragma once

// The program's two windows, each set when its window is being created and reset
// when it is destroyed. The main window exists first, the console right after it,
// and both live until the program ends.
class TfrmMain;
class TfrmDebug;

extern TfrmMain *frmMain;
extern TfrmDebug *frmDebug;
