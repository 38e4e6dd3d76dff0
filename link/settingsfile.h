#pragma once

#include "link/defaultport.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pivotrix::settings {

// Pivotrix remembers one thing between runs, the port: key "Port" in section
// "Communication" of an INI file. The operator may set a few more keys by hand, which
// the program reads and never writes. Parsing and editing are pure functions on the
// file's bytes so that every byte the operator wrote elsewhere survives a store.

// Every key the program reads, each with the value it has when the file does not set
// it. The file is read once at start-up into one of these, and the windows are handed
// what they need of it. A new key is a member here and a line in forEachKey (a value of
// a new type also needs its reading in settingsfile.cpp).
struct Settings
{
    // [Communication] Port, written by "Setup COM".
    QString port = DefaultPort;
    // [Record] Enabled: false, 0, no or off (any letter case) turns the session record off.
    bool recordEnabled = true;
    // [Log] MaxLines: the lines the console's log keeps; nothing when the value is no
    // whole number (the log's own bound holds).
    std::optional<int> logMaxLines;
    // [Link] Reconnect: false, 0, no or off turns off the reopening of a lost device.
    bool reconnect = true;
    // [Share] Allow: who may connect to the shared controller, addresses or networks
    // as written there (the share server reads them); empty lets everyone in.
    QString shareAllow;

    // Calls visit(section, key, member) for every key. Section and key names match in
    // any letter case; of several lines that set a key, the first counts.
    template <typename Visit> void forEachKey(Visit &&visit)
    {
        visit("Communication", "Port", port);
        visit("Record", "Enabled", recordEnabled);
        visit("Log", "MaxLines", logMaxLines);
        visit("Link", "Reconnect", reconnect);
        visit("Share", "Allow", shareAllow);
    }
};

// The settings the content sets, blanks around each value stripped; the defaults for
// what it does not set.
Settings parse(const QByteArray &content);

// The content with Communication/Port set to port: an existing key is changed in
// place, a missing key or section is added, every other byte is kept.
QByteArray withPort(const QByteArray &content, const QString &port);

// <per-user config folder>/<app>/<app>.cfg, or beside the executable when the
// system names no config folder.
QString filePath();

// Reads the file at path; a missing file gives the defaults.
// Throws Error("Unable to open file \"<path>\"") when the file exists but cannot be read.
Settings load(const QString &path);

// Stores the port in the file at path atomically, creating its folder if needed.
// Throws Error with "Could not create directory ..." or "Unable to create file ...".
void storePort(const QString &path, const QString &port);

} // namespace pivotrix::settings
