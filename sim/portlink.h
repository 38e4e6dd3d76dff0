#pragma once

#include <QString>

#include <optional>

namespace pivotrix::sim {

// The --link symbolic link to the terminal: replaces a stale symbolic link, never any
// other file; an error message on failure.
std::optional<QString> createLink(const QString &link, const QString &target);
// Removes the link only while it still points at our terminal.
void removeLink(const QString &link, const QString &target);

} // namespace pivotrix::sim
