// What a catalogue row or typed text puts into the console's entry field. Input:
// byte 0 even, the rest is UTF-8 text; odd, the rest is raw UTF-16 units, so that
// lone surrogates reach the function too.
#include "fuzzcheck.h"
#include "ui/catalogue.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QString text;
    if (data[0] % 2 == 0) {
        text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    } else {
        text = QString(qsizetype((size - 1) / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data + 1, size_t(text.size()) * 2);
    }

    const QString command = pivotrix::extractCommand(text);
    FUZZ_CHECK(command.size() <= 18);
    // A GS-232 row of the catalogue gives its command column, trailing blanks cut.
    static const QStringList catalogue = pivotrix::commandCatalogue();
    const qsizetype row = catalogue.indexOf(text);
    if (row > 0 && row < pivotrix::CatalogueStartRow) {
        FUZZ_CHECK(command == text.left(15).trimmed());
        return 0;
    }
    FUZZ_CHECK(!command.contains(u' '));
    QString expected;
    for (qsizetype i = 0; i < qMin(text.size(), qsizetype(18)); ++i) {
        if (text[i] != u' ')
            expected += text[i];
    }
    FUZZ_CHECK(command == expected);
    FUZZ_CHECK(pivotrix::extractCommand(command) == command);
    return 0;
}
