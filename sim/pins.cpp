// The pin commands: set a pin's mode, write it, read it, analog reads and writes, tones.
#include "sim/pins.h"
#include "sim/arguments.h"
#include "sim/simengine.h"

namespace pivotrix::sim {

std::optional<QByteArray> Pins::parse(QByteArrayView text)
{
    if (text.size() != 2 || !(isDigit(text[0]) || text[0] == 'A') || !isDigit(text[1]))
        return std::nullopt;
    return text.toByteArray();
}

bool Pins::read(const QByteArray &pin) const
{
    const auto level = m_levels.find(pin);
    return level != m_levels.end() && level->second;
}

// \?DOxx output, \?DHxx high, \?DLxx low, \?DIxx input, \?DPxx input with pull-up.
QByteArray SimEngine::queryPinMode(const Query &q)
{
    const std::optional<QByteArray> pin = Pins::parse(q.args);
    if (!pin)
        return q.failed();
    const char mode = q.letters[1];
    if (mode == 'H' || mode == 'L')
        m_pins.write(*pin, mode == 'H');
    else if (mode == 'I' || mode == 'P')
        m_pins.setInput(*pin, mode == 'P');
    // An output keeps the level it had.
    return q.ok();
}

QByteArray SimEngine::queryDigitalRead(const Query &q)
{
    const std::optional<QByteArray> pin = Pins::parse(q.args);
    if (!pin)
        return q.failed();
    return q.ok() + *pin + (m_pins.read(*pin) ? '1' : '0');
}

QByteArray SimEngine::queryAnalogRead(const Query &q)
{
    const std::optional<QByteArray> pin = Pins::parse(q.args);
    if (!pin)
        return q.failed();
    int reading = m_pins.read(*pin) ? AnalogMax : 0;
    // Channel 0 and 1 are the potentiometers, named by number or as A0 and A1.
    if (*pin == "00" || *pin == "A0")
        reading = m_az.reading();
    else if (*pin == "01" || *pin == "A1")
        reading = m_el.reading();
    return q.ok() + *pin + QByteArray::number(qlonglong(reading)).rightJustified(4, '0');
}

// \?AWxxyyy: a PWM value on a pin; nothing reads it back.
QByteArray SimEngine::queryAnalogWrite(const Query &q)
{
    if (q.args.size() != 5 || !Pins::parse(q.args.first(2)) || !digitsValue(q.args.sliced(2)))
        return q.failed();
    return q.ok();
}

// \?DTxxyyyy a tone of yyyy Hz on a pin, \?NTxx no tone.
QByteArray SimEngine::queryTone(const Query &q)
{
    const qsizetype size = q.letters == "DT" ? 6 : 2;
    if (q.args.size() != size || !Pins::parse(q.args.first(2)) ||
        (size > 2 && !digitsValue(q.args.sliced(2))))
        return q.failed();
    return q.ok();
}

} // namespace pivotrix::sim
