/*
 * Opens the port by clicking the window's own button, then compares the log with the lines sent. A
 * failed opening is only recorded in failure and the constructor goes on, so callers have to look
 * there themselves.
 */
#include "station.h"

#include "link/seriallink.h"

#include <QAbstractButton>
#include <QTextBlock>
#include <QTextDocument>

#include <unistd.h>

namespace bench {

Station::Station(bool consoleShown, const QString &device)
{
    main->show();
    main->serial().setDevice(device.isEmpty() ? pty.slavePath : device);
    main->findChild<QAbstractButton *>(QStringLiteral("btnOpen"))->click();
    if (!main->serial().active())
        failure = QStringLiteral("the port did not open");
    if (consoleShown)
        main->findChild<QAbstractButton *>(QStringLiteral("Button2"))->click();
    if (antennaShown)
        main->findChild<QAbstractButton *>(QStringLiteral("btnAntenna"))->click();
    memo = console->findChild<QPlainTextEdit *>(QStringLiteral("memCommands"));
    settle();
    // The last block is the empty one the next line goes into: after three notes there are four
    // blocks, so first is 3 and lines() starts at 0.
    first = memo->document()->blockCount() - 1;
}

Station::~Station()
{
    if (main->serial().active())
        main->findChild<QAbstractButton *>(QStringLiteral("btnOpen"))->click();
    ::close(pty.master);
}

QString Station::checkFrom(int block, const QStringList &expected) const
{
    // Only as many blocks as there are expected lines are compared, so further lines in the log
    // pass. A number past the end gives an invalid block, reported as a log that ends early.
    QTextBlock b = memo->document()->findBlockByNumber(block);
    for (qsizetype i = 0; i < expected.size(); ++i, b = b.next()) {
        if (!b.isValid())
            return QStringLiteral("the log ends after %1 of %2 lines").arg(i).arg(expected.size());
        if (b.text() != expected.at(i))
            return QStringLiteral("line %1 is \"%2\", not \"%3\"")
                .arg(block + i)
                .arg(b.text(), expected.at(i));
    }
    return {};
}

} // namespace bench
