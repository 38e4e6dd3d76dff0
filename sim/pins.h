#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>

namespace pivotrix::sim {

// The board's pins as the pin commands see them: a pin reads what was last written to
// it, an input with its pull-up on reads 1, a plain input 0.
class Pins
{
public:
    // A pin as the commands name it: two digits, or A and a digit for an analog pin
    // (A0 is the azimuth potentiometer's, A1 the elevation's); none when malformed.
    static std::optional<QByteArray> parse(QByteArrayView text);

    void write(const QByteArray &pin, bool high) { m_levels[pin] = high; }
    void setInput(const QByteArray &pin, bool pullUp) { m_levels[pin] = pullUp; }
    bool read(const QByteArray &pin) const;

private:
    std::map<QByteArray, bool> m_levels;
};

} // namespace pivotrix::sim
