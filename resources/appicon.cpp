#include "resources/appicon.h"

#include <QDirIterator>

QIcon pivotrix::applicationIcon()
{
    // Walking the embedded tree keeps the list of sizes in one place: the build file.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons/hicolor"), {QStringLiteral("pivotrix.png")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}
