#include "ui/catalogue.h"

#include <iterator>

namespace pivotrix {
namespace {

// Both texts are read with fromLatin1, so entries have to stay within Latin-1.
struct Row
{
    const char *command;
    const char *description;
};

// A pick of an extended row fills the entry with the row's first ExtractedWidth
// characters, blanks removed: that is the width of the extended rows' command column
// (set by the longest command, "\V[-]x[.][x][x][x]"), so the row gives its command
// whole, placeholders included. The GS-232 rows are padded to 15 only: the same cut
// would take the "- " and the description's first letter along ("B-R" from row "B"),
// which the controller refuses, so a GS-232 row gives its command column instead.
constexpr int GsWidth = 15;
// Must equal ExtractedWidth. With a cut of 19 the dash at index 18 would come along and "\P" would
// become "\P-"; with 17 the longest command would lose its closing bracket.
constexpr int ExtendedWidth = 18;
constexpr int ExtractedWidth = 18;

// The order here is the order shown. Rows can be added freely, as CatalogueStartRow follows the
// size of the table, but a command must stay within 15 characters for its "- " to stand where
// extractCommand() looks for it.
const Row GsRows[] = {
    {"B", "Report elevation"},
    {"C", "Report azimuth"},
    {"C2", "Report azimuth and elevation"},
    {"S", "Stop all rotation"},
    {"A", "Stop azimuth rotation"},
    {"E", "Stop elevation rotation"},
    {"L", "Rotate azimuth left (CCW)"},
    {"R", "Rotate azimuth right (CW)"},
    {"D", "Rotate elevation down"},
    {"U", "Rotate elevation up"},
    {"Mxxx", "Move to azimuth"},
    {"Wxxx yyy", "Move to azimuth xxxx and elevation yyy"},
    {"X1", "Change to azimuth rotation speed setting 1"},
    {"X2", "Change to azimuth rotation speed setting 2"},
    {"X3", "Change to azimuth rotation speed setting 3"},
    {"X4", "Change to azimuth rotation speed setting 4"},
    {"O", "Azimuth offset calibration"},
    {"F", "Azimuth full scale calibration"},
    {"O2", "Elevation offset calibration"},
    {"F2", "Elevation full scale calibration"},
    {"P36", "Switch to 360 degree mode"},
    {"P45", "Switch to 450 degree mode"},
    {"Z", "Toggle north / south centered mode"},
    {"H", "Help"},
};

// Raw strings keep the backslash as a plain character. A command here may be at most 18 characters
// long and must hold no blank, because extractCommand() cuts at 18 and removes blanks.
const Row ExtendedRows[] = {
    {R"(\Ax[xxx][.][xxxx])", "manually set azimuth"},
    {R"(\Ax[x][x])", "manually set azimuth, whole degrees"},
    {R"(\Bx[xxx][.][xxxx])", "manually set elevation"},
    {R"(\Bx[x][x])", "manually set elevation, whole degrees"},
    {R"(\C)", "display the clock"},
    {R"(\D)", "activate debug logs"},
    {R"(\E)", "initialize EEPROM"},
    {R"(\Fxx)", "set I/O pin low, xx = pin number"},
    {R"(\Gxxxxxx)", "set coordinates using grid square"},
    {R"(\Ix[x][x])", "set azimuth starting point"},
    {R"(\I)", "display azimuth starting point"},
    {R"(\Jx[x][x])", "set azimuth rotation capability"},
    {R"(\J)", "display azimuth rotation capability"},
    {R"(\Kx)", "azimuth brake, 0 = enabled, 1 = disabled"},
    {R"(\K)", "display azimuth brake state"},
    {R"(\L)", "rotate to long path"},
    {R"(\Mx)", "moon tracking, 0 = off, 1 = on"},
    {R"(\Nxx)", "set I/O pin high, xx = pin number"},
    {R"(\Oyyyymmddhhmm)", "set clock (enter UTC time, not local time)"},
    {R"(\P)", "park the antenna"},
    {R"(\Q)", "Save settings in the EEPROM and restart"},
    {R"(\R)", "toggle remote port receive sniff"},
    {R"(\S[string])", "send string out the remote port"},
    {R"(\T)", "toggle remote port transmit sniff"},
    {R"(\Ux)", "sun tracking, 0 = off, 1 = on"},
    {R"(\V[-]x[.][x][x][x])", "configure clock timezone offset in hours"},
    {R"(\Wxxyyy)", "PWM output, xx = pin, yyy = value 0-255"},
    {R"(\XM)", "calibrate azimuth and elevation to the moon"},
    {R"(\XS)", "calibrate azimuth and elevation to the sun"},
    {R"(\X0)", "clear calibration offsets"},
    {R"(\Y)", "display autopark status"},
    {R"(\Yx[x][x][x])", "set autopark timer in minutes, 0 = off"},
    {R"(\Z)", "toggle suspend of automatic remote commands"},
    {R"(\+)", "cycle azimuth display mode"},
    {R"(\?ARxx)", "read analog pin, xx = pin number"},
    {R"(\?AS)", "query azimuth rotation status"},
    {R"(\?AWxxyyy)", "write analog pin, xx = pin, yyy = value"},
    {R"(\?AZ)", "query azimuth"},
    {R"(\?CL)", "query clock"},
    {R"(\?DLxx)", "digital pin low, xx = pin number"},
    {R"(\?DHxx)", "digital pin high, xx = pin number"},
    {R"(\?DIxx)", "set digital pin as input, xx = pin number"},
    {R"(\?DOxx)", "set digital pin as output, xx = pin number"},
    {R"(\?DPxx)", "set digital pin as input with pull-up, xx = pin number"},
    {R"(\?DRxx)", "read digital pin, xx = pin number"},
    {R"(\?DTxxyyyy)", "tone on pin, xx = pin, yyyy = frequency in Hz"},
    {R"(\?EL)", "query elevation"},
    {R"(\?ES)", "query elevation rotation status"},
    {R"(\?GAxxx.x)", "go to azimuth"},
    {R"(\?GExxx.x)", "go to elevation"},
    {R"(\?GS)", "query GPS sync status"},
    {R"(\?NTxx)", "stop tone on pin, xx = pin number"},
    {R"(\?PG)", "ping the controller"},
    {R"(\?RD)", "rotate elevation down"},
    {R"(\?RC)", "query coordinates"},
    {R"(\?RL)", "rotate azimuth left (CCW)"},
    {R"(\?RR)", "rotate azimuth right (CW)"},
    {R"(\?RU)", "rotate elevation up"},
    {R"(\?SA)", "stop azimuth rotation"},
    {R"(\?SE)", "stop elevation rotation"},
    {R"(\?SS)", "stop all rotation"},
    {R"(\?CV)", "query code version"},
};

// leftJustified pads but does not shorten: a command longer than width would push the "- " to the
// right, out of the column.
QString row(const Row &r, int width)
{
    return QString::fromLatin1(r.command).leftJustified(width, u' ') + QStringLiteral("- ") +
           QString::fromLatin1(r.description);
}

} // namespace

// Right after the GS-232 header and rows.
const int CatalogueStartRow = 1 + int(std::size(GsRows));

QStringList commandCatalogue()
{
    QStringList rows;
    rows << QStringLiteral("Yaesu Commands GS-232");
    for (const Row &r : GsRows)
        rows << row(r, GsWidth);
    // With the header and 24 GS-232 rows before it, this heading stands at index 25, the value of
    // CatalogueStartRow. Another line put in above it would need that constant changed too.
    rows << QStringLiteral("VESK COMMANDS");
    for (const Row &r : ExtendedRows)
        rows << row(r, ExtendedWidth);
    return rows;
}

// For example, the row for "C2" has "- " at index 15 and matches its table row, giving "C2". The
// row for "\?AZ" has blanks there, so its first 18 characters are taken and the 14 blanks removed.
// Typed text goes the second way too: "M 180" gives "M180", and an empty text stays empty.
QString extractCommand(const QString &comboText)
{
    // A GS-232 row gives its command as the row shows it: the blank inside "Wxxx yyy"
    // matters to the controller.
    if (comboText.size() > GsWidth + 2 && QStringView(comboText).sliced(GsWidth, 2) == u"- ") {
        // The size test above keeps sliced() within the text, and the separator test is only a
        // quick filter. The whole row has to match, so other text that happens to have "- " at
        // index 15 is not taken for a GS-232 row.
        for (const Row &r : GsRows)
            if (comboText == row(r, GsWidth))
                return QString::fromLatin1(r.command);
    }
    // left() returns the whole text when it is shorter than 18 characters, so short typed commands
    // need no check of their own.
    QString command = comboText.left(ExtractedWidth);
    command.remove(u' ');
    return command;
}

} // namespace pivotrix
