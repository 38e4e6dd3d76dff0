// Opens a port the way Pivotrix does and prints the message of a failed open: the
// tests run it as another user to meet the failures that root never sees.
//   openport DEVICE     exit 0 after printing the message, 1 when the open succeeded
#include "link/error.h"
#include "link/seriallink.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: openport DEVICE\n");
        return 2;
    }
    pivotrix::SerialLink link;
    link.setDevice(QString::fromLocal8Bit(argv[1]));
    try {
        link.setActive(true);
    } catch (const pivotrix::Error &e) {
        std::fputs(e.message().toUtf8().constData(), stdout);
        return 0;
    }
    return 1;
}
