/*
 * Holds the two shared window pointers, null from program start.
 */
#include "ui/forms.h"

TfrmMain *frmMain = nullptr;
TfrmDebug *frmDebug = nullptr;
