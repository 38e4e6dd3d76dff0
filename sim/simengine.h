#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace pivotrix::sim {

// Time as the controller sees it: milliseconds since it was powered on.
using Millis = std::chrono::milliseconds;

struct SimOptions
{
    bool gs232a = false;           // position replies in GS-232A format instead of GS-232B
    double degreesPerSecond = 6.0; // turning speed at the top speed setting (X4)
    Millis debugPeriod{3000};      // interval of the debug dump
    // The controller's clock (UTC, ms since 1970) at power-on; fixed by default so that
    // a bare engine answers the same every time.
    qint64 clockAtPowerOn = 1696629600000; // 2023-10-06 22:00:00Z
};

// The rotator controller's serial behaviour: bytes in, bytes out. It owns no I/O and
// no timer; the caller passes the current time with every call and asks
// nextDeadline() when it has to call advance() even without input.
class SimEngine
{
public:
    // Longer command lines are discarded with an error reply, so a flood without a CR
    // cannot grow the buffer.
    static constexpr qsizetype MaxLineBytes = 128;
    // \E and \Q restart the unit after this delay.
    static constexpr Millis ResetDelay{5000};
    static constexpr const char *CodeVersion = "2023.10.06.2200";

    explicit SimEngine(const SimOptions &options = {});

    // Bytes received at time now; returns everything the controller sends meanwhile.
    QByteArray receive(QByteArrayView bytes, Millis now);
    // Lets time pass without input; returns what the controller sends on its own.
    QByteArray advance(Millis now);
    // The next time advance() has something to send or do; none while there is nothing.
    std::optional<Millis> nextDeadline() const;

private:
    enum class Motion { Idle, ToTarget, Increasing, Decreasing };

    // One axis of the rotator in the sensor's degrees; the operator sees them plus the
    // calibration offset.
    struct Axis
    {
        double raw = 0;
        double max = 0; // the end stop; the other one is at 0
        Motion motion = Motion::Idle;
        double target = 0; // while motion is ToTarget

        void goTo(double rawTarget);
        void stop() { motion = Motion::Idle; }
        void move(double degrees);
        bool increasing() const;
        QByteArray stateText(const char *increasingText, const char *decreasingText) const;
    };

    struct Settings
    {
        double azOffset = 0;
        double elOffset = 0;
        int rotationCapability = 450;
        double timezoneHours = 0;
        double latitude = 0;
        double longitude = 0;
    };

    using Gs232Handler = std::optional<QByteArray> (SimEngine::*)(QByteArrayView args);
    using BackslashHandler = QByteArray (SimEngine::*)(QByteArrayView args);
    using QueryHandler = std::optional<QByteArray> (SimEngine::*)(QByteArrayView args);

    void moveAxes(Millis until);
    void restart();
    QByteArray runLine();
    QByteArray runGs232(QByteArrayView line);
    QByteArray runBackslash(QByteArrayView command);
    QByteArray runQuery(QByteArrayView query);
    QByteArray debugBlock() const;
    QByteArray clockText() const;
    double speed() const;
    double azimuth() const; // as the operator sees it, a heading from 0 to 360
    double elevation() const { return m_el.raw + m_settings.elOffset; }

    // GS-232; nullopt means the command is malformed.
    std::optional<QByteArray> gsAzimuth(QByteArrayView args);
    std::optional<QByteArray> gsElevation(QByteArrayView args);
    std::optional<QByteArray> gsPosition(QByteArrayView args);
    std::optional<QByteArray> gsMoveAzimuth(QByteArrayView args);
    std::optional<QByteArray> gsMoveBoth(QByteArrayView args);
    std::optional<QByteArray> gsStopAll(QByteArrayView args);
    std::optional<QByteArray> gsStopAzimuth(QByteArrayView args);
    std::optional<QByteArray> gsStopElevation(QByteArrayView args);
    std::optional<QByteArray> gsLeft(QByteArrayView args);
    std::optional<QByteArray> gsRight(QByteArrayView args);
    std::optional<QByteArray> gsUp(QByteArrayView args);
    std::optional<QByteArray> gsDown(QByteArrayView args);
    std::optional<QByteArray> gsSpeed(QByteArrayView args);
    std::optional<QByteArray> gsRotationMode(QByteArrayView args);
    std::optional<QByteArray> gsHelp(QByteArrayView args);

    // Backslash commands; the reply text, whether it tells success or failure.
    QByteArray bsCalibrateAzimuth(QByteArrayView args);
    QByteArray bsCalibrateElevation(QByteArrayView args);
    QByteArray bsClock(QByteArrayView args);
    QByteArray bsDebug(QByteArrayView args);
    QByteArray bsInitEeprom(QByteArrayView args);
    QByteArray bsLocator(QByteArrayView args);
    QByteArray bsLongPath(QByteArrayView args);
    QByteArray bsSetClock(QByteArrayView args);
    QByteArray bsSave(QByteArrayView args);
    QByteArray bsTimezone(QByteArrayView args);

    // \? queries; the value after \!OK and the letters, nullopt for \!?? and the letters.
    std::optional<QByteArray> qAzimuth(QByteArrayView args);
    std::optional<QByteArray> qElevation(QByteArrayView args);
    std::optional<QByteArray> qClock(QByteArrayView args);
    std::optional<QByteArray> qVersion(QByteArrayView args);
    std::optional<QByteArray> qPing(QByteArrayView args);
    std::optional<QByteArray> qStopAll(QByteArrayView args);
    std::optional<QByteArray> qStopAzimuth(QByteArrayView args);
    std::optional<QByteArray> qStopElevation(QByteArrayView args);
    std::optional<QByteArray> qGoAzimuth(QByteArrayView args);
    std::optional<QByteArray> qGoElevation(QByteArrayView args);

    const SimOptions m_options;
    Millis m_now{0};
    Millis m_bootedAt{0};

    QByteArray m_line;       // the command line so far, without its CR
    bool m_echo = false;     // a backslash has arrived: echo everything up to the CR
    bool m_overflow = false; // the line grew past MaxLineBytes and is being discarded

    Axis m_az;
    Axis m_el;
    int m_speedSetting = 4; // X1..X4

    Settings m_settings;  // in effect
    Settings m_saved;     // what a restart comes back with
    bool m_dirty = false; // changed since the last save

    qint64 m_clockMs; // UTC at m_clockSetAt
    Millis m_clockSetAt{0};

    std::optional<Millis> m_nextDump;
    std::optional<Millis> m_restartAt;
};

} // namespace pivotrix::sim
