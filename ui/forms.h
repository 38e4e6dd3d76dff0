#pragma once

// The program's two windows, each set when its window is being created and reset
// when it is destroyed. The main window exists first, the console right after it,
// and both live until the program ends. They stand at global scope, outside the
// pivotrix namespace, because these are the names the windows are known by
// throughout the program, as their classes TfrmMain and TfrmDebug are.
class TfrmMain;
class TfrmDebug;

extern TfrmMain *frmMain;
extern TfrmDebug *frmDebug;
