#pragma once

#include <QString>
#include <QStringList>

namespace pivotrix {

// The controller's commands as the console's drop-down lists them: a header row
// and the GS-232 commands, then a header row and the extended backslash commands.
QStringList commandCatalogue();

// The row selected when the console starts: the header of the extended commands.
extern const int CatalogueStartRow;

// What a catalogue row (or typed text) puts into the entry field: a GS-232 row's
// command as the row shows it ("C2", "Wxxx yyy"); anything else, its first 18
// characters with every space removed.
QString extractCommand(const QString &comboText);

} // namespace pivotrix
