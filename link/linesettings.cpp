/*
 * Translates the serial line settings between QSerialPort values and the texts shown for them. One
 * table per setting pairs each text with its value, and the same table serves the list of choices,
 * the text of a value and the value of a text, so the three cannot drift apart. Three templates do
 * the searching for all five tables; the public functions only pick the table. The tables are
 * constant, so no call affects another.
 */
#include "link/linesettings.h"

#include <array>

namespace pivotrix {
namespace {

// One row of a table: the text shown and the value it stands for. T differs per table, so a parity
// cannot be put among the stop bits.
template <typename T> struct Choice
{
    const char *text;
    T value;
};

// Row order is the order of the list shown. The array size is written out, so adding a row means
// raising the 17 as well.
const std::array<Choice<qint32>, 17> Bauds{{{"110", 110},
                                            {"300", 300},
                                            {"600", 600},
                                            {"1200", 1200},
                                            {"2400", 2400},
                                            {"4800", 4800},
                                            {"9600", 9600},
                                            {"14400", 14400},
                                            {"19200", 19200},
                                            {"38400", 38400},
                                            {"56000", 56000},
                                            {"57600", 57600},
                                            {"115200", 115200},
                                            {"128000", 128000},
                                            {"256000", 256000},
                                            {"460800", 460800},
                                            {"921600", 921600}}};
const std::array<Choice<QSerialPort::DataBits>, 4> Datas{{{"8", QSerialPort::Data8},
                                                          {"7", QSerialPort::Data7},
                                                          {"6", QSerialPort::Data6},
                                                          {"5", QSerialPort::Data5}}};
// The texts cannot be had from the enumerators by number: 1.5 is no integer, and OneAndHalfStop
// has a numeric value of its own.
const std::array<Choice<QSerialPort::StopBits>, 3> Stops{{{"1", QSerialPort::OneStop},
                                                          {"1.5", QSerialPort::OneAndHalfStop},
                                                          {"2", QSerialPort::TwoStop}}};
const std::array<Choice<QSerialPort::Parity>, 5> Parities{{{"None", QSerialPort::NoParity},
                                                           {"Odd", QSerialPort::OddParity},
                                                           {"Even", QSerialPort::EvenParity},
                                                           {"Mark", QSerialPort::MarkParity},
                                                           {"Space", QSerialPort::SpaceParity}}};
// The spelling of these texts is what textOf returns; valueOf ignores letter case, so "hardware"
// finds the last row too.
const std::array<Choice<QSerialPort::FlowControl>, 3> Flows{
    {{"None", QSerialPort::NoFlowControl},
     {"Software", QSerialPort::SoftwareControl},
     {"HardWare", QSerialPort::HardwareControl}}};

template <typename A> QStringList textsOf(const A &choices)
{
    QStringList out;
    for (const auto &c : choices)
        out << QString::fromLatin1(c.text);
    return out;
}

// Searches by value and returns the text of the first row that matches. A value without a row
// comes back as its plain number, so a baud rate of 250000 reads "250000" rather than as an empty
// field.
template <typename A, typename T> QString textOf(const A &choices, T value)
{
    for (const auto &c : choices)
        if (c.value == value)
            return QString::fromLatin1(c.text);
    return QString::number(int(value));
}

// Searches by text, ignoring letter case but not blanks: "even" matches "Even", while " Even" does
// not and yields declared.
template <typename A, typename T> T valueOf(const A &choices, const QString &text, T declared)
{
    for (const auto &c : choices)
        if (text.compare(QLatin1StringView(c.text), Qt::CaseInsensitive) == 0)
            return c.value;
    return declared;
}

} // namespace

namespace lineTexts {
QStringList baudRates()
{
    return textsOf(Bauds);
}
QStringList dataBits()
{
    return textsOf(Datas);
}
QStringList stopBits()
{
    return textsOf(Stops);
}
QStringList parities()
{
    return textsOf(Parities);
}
QStringList flowControls()
{
    return textsOf(Flows);
}
} // namespace lineTexts

// Field by field, by name: the structs hold several fields of one type each, which
// a positional initialiser would let slip into each other's place.
LineTexts toTexts(const LineSettings &s)
{
    LineTexts t;
    t.baudRate = textOf(Bauds, s.baudRate);
    t.dataBits = textOf(Datas, s.dataBits);
    t.stopBits = textOf(Stops, s.stopBits);
    t.parity = textOf(Parities, s.parity);
    t.flowControl = textOf(Flows, s.flowControl);
    return t;
}

LineSettings fromTexts(const LineTexts &t)
{
    LineSettings s; // the declared values, kept where a text matches nothing
    // Each field falls back on its own: a baud text of "fast" gives 9600, while "odd" beside it
    // still gives OddParity.
    s.baudRate = valueOf(Bauds, t.baudRate, s.baudRate);
    s.dataBits = valueOf(Datas, t.dataBits, s.dataBits);
    s.stopBits = valueOf(Stops, t.stopBits, s.stopBits);
    s.parity = valueOf(Parities, t.parity, s.parity);
    s.flowControl = valueOf(Flows, t.flowControl, s.flowControl);
    return s;
}

} // namespace pivotrix
