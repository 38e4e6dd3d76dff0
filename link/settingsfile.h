#pragma once

#include "link/defaultport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pivotrix::settings {

// The one thing Pivotrix remembers between runs: the port, key "Port" in section
// "Communication" of an INI file. Parsing and editing are pure functions on the
// file's bytes so that every byte the operator wrote elsewhere survives a store.

// The value of Communication/Port (blanks around it stripped; section and key
// names match in any letter case), or DefaultPort when section or key is missing.
QString readPort(const QByteArray &content);

// The value of any section's key (names match in any letter case), blanks around it
// stripped; nothing when section or key is missing. For keys the program reads and
// never writes: the operator sets them by hand.
std::optional<QString> readValue(const QByteArray &content, QByteArrayView section,
                                 QByteArrayView key);
// The same from the file at path; nothing also when the file cannot be read (the port's
// load reports that).
std::optional<QString> loadValue(const QString &path, QByteArrayView section, QByteArrayView key);

// A switch's value as the operator wrote it: off for 0, false, no or off (in any letter
// case, blanks around ignored), on for anything else.
bool switchedOn(const QString &value);

// The content with Communication/Port set to port: an existing key is changed in
// place, a missing key or section is added, every other byte is kept.
QByteArray withPort(const QByteArray &content, const QString &port);

// <per-user config folder>/<app>/<app>.cfg, or beside the executable when the
// system names no config folder.
QString filePath();

// Reads the port from the file at path; a missing file gives DefaultPort.
// Throws Error("Unable to open file \"<path>\"") when the file exists but cannot be read.
QString loadPort(const QString &path);

// Stores the port in the file at path atomically, creating its folder if needed.
// Throws Error with "Could not create directory ..." or "Unable to create file ...".
void storePort(const QString &path, const QString &port);

} // namespace pivotrix::settings
