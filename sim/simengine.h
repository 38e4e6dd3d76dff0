#pragma once

#include "sim/astro.h"
#include "sim/axis.h"
#include "sim/pins.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace pivotrix::sim {

// The firmware is compiled with options; these are the two builds a station meets.
enum class Build {
    Stock, // as shipped: azimuth only, no clock, no locator
    Full,  // with elevation, clock and moon tracking
};

struct SimOptions
{
    Build build = Build::Full;
    bool gs232a = false;           // position replies in GS-232A format instead of GS-232B
    double degreesPerSecond = 6.0; // turning speed at the top speed setting (X4)
    Millis debugPeriod{3000};      // pause after each block of the debug dump
};

// The rotator controller's serial behaviour: bytes in, bytes out. It owns no I/O and
// no timer; the caller passes the current time with every call and asks
// nextDeadline() when it has to call advance() even without input.
//
// Its parts live in one file each: framing and time (simengine.cpp), the position
// from the pots' counts (azimuthmap.cpp), the GS-232 commands
// (gs232.cpp), the backslash commands (backslash.cpp), the \? queries (queries.cpp),
// the pin commands (pins.cpp), moon tracking (moontracking.cpp) and the debug dump
// (debugdump.cpp).
class SimEngine
{
public:
    // The firmware's line buffer. It does not guard it; here a longer line is dropped.
    static constexpr qsizetype MaxLineBytes = 50;
    // After power-on and after each restart, commands that turn the antenna or change
    // its set-up are ignored for this long.
    static constexpr Millis StartupWindow{5000};
    // \E, \Q and \?RB restart the unit after this delay.
    static constexpr Millis ResetDelay{5000};
    // A changed setting is written to EEPROM by itself at the first check once this long
    // has passed since the last write (power-on counts as one).
    static constexpr Millis AutoSaveDelay{30000};
    // Any rotation is given up after this long, as the firmware does.
    static constexpr Millis OperationTimeout{120000};
    // A board whose adapter resets it when the port opens ignores input for this long.
    static constexpr Millis BootTime{1500};
    static constexpr const char *CodeVersion = "2023.10.06.2200";
    // The clock at power-on (UTC, ms since 1970): the board has no battery clock.
    static constexpr qint64 PowerOnClock = 1597449600000; // 2020-08-15 00:00:00Z
    // Where the pots stand when the simulator starts: the azimuth at its CCW end (raw
    // 180), the elevation at the count the firmware was measured at (45.088062 degrees).
    static constexpr int AzimuthPowerOnCount = AnalogMin;
    static constexpr int ElevationPowerOnCount = 257;
    // The controller works the raw azimuth out from the pot this often (and at once while
    // calibrating); the readings show the last one.
    static constexpr Millis AzimuthReadPeriod{100};

    explicit SimEngine(const SimOptions &options = {});

    // Bytes received at time now; returns everything the controller sends meanwhile.
    QByteArray receive(QByteArrayView bytes, Millis now);
    // Lets time pass without input; returns what the controller sends on its own.
    QByteArray advance(Millis now);
    // The board is reset at time now, as a development board's adapter does when a
    // program opens the port: it ignores input for BootTime, then starts as after
    // power-on (uptime, clock, start-up window and debug dump begin again; what was
    // not saved to EEPROM is lost). What fell due before now still happens.
    void resetBoard(Millis now);
    // The next time advance() has something to send or do; none while there is nothing.
    std::optional<Millis> nextDeadline() const;

    // How long a block of bytes takes on the controller's 9600 bit/s line (8N1).
    static Millis wireTime(qsizetype bytes);

private:
    using Motion = Axis::Motion;

    // What the EEPROM keeps.
    struct Settings
    {
        // The azimuth's offset works only when below zero, and then twice; \A and \X0
        // move the starting point by its size instead (see azimuthmap.cpp).
        float azOffset = 0;
        float elOffset = 0;
        int azStart = 180; // whole degrees: a fraction stored here is cut off
        int azCapability = 450;
        int analogCcw = 1; // pot reading at the full CCW end, set with O
        int analogCw = 1023;
        double timezoneHours = 0;
        GeoPosition where{40.889958, -75.585972};
        int azDisplayMode = 0;
        bool azBrakeDisabled = false;
    };

    // A \? query: its two letters and what follows them.
    struct Query
    {
        QByteArray letters;
        QByteArrayView args;
        QByteArray ok() const { return "\\!OK" + letters; }
        QByteArray failed() const;
    };

    using Handler = QByteArray (SimEngine::*)(QByteArrayView args);
    using QueryHandler = QByteArray (SimEngine::*)(const Query &query);

    bool full() const { return m_options.build == Build::Full; }
    bool starting() const { return m_now - m_bootedAt < StartupWindow; }
    bool booting() const { return m_now < m_poweredAt; }

    // Framing and time.
    void powerOn(Millis at);
    void startFromEeprom(Millis at);
    void moveAxes(Millis until); // reading the azimuth when due
    void turnAxes(Millis until);
    void moveAxis(Axis &axis, Millis until) const;
    void restart();
    void settingChanged();
    void save();
    QByteArray runLine();
    QByteArray finishCalibration();
    double speed(const Axis &axis) const; // counts per second
    int speedVoltage(const Axis &axis) const;
    qint64 clockMs() const;
    QByteArray clockText() const;

    // The position as the firmware works it out from the pots' counts, in its single
    // precision: the raw azimuth (from the start point through the overlap, offset
    // included) as last read, the heading the operator sees, the elevation.
    float rawAzimuth() const { return m_rawAzimuth; }
    float rawAzimuthAt(int analog) const;
    void readAzimuth(); // works the raw azimuth out from the pot now
    // The firmware keeps the starting point in an int: a fraction stored there is cut
    // off toward zero.
    static int wholeStart(double degrees);
    float azimuth() const { return heading(rawAzimuth()); }
    static float heading(float raw); // a raw azimuth as C and the dump show it
    float elevation() const { return elevationAt(m_el.reading()) + m_settings.elOffset; }
    static float elevationAt(int analog); // without the offset
    // Turns to the count that reads nearest to a heading, or a raw reading from 360 on.
    void requestAzimuth(double degrees);
    void requestElevation(double degrees);
    QByteArray positionReply(char axis, double degrees) const;

    // GS-232: one handler per command letter, given the rest of the line.
    QByteArray runGs232(QByteArrayView line);
    QByteArray reportPosition(QByteArrayView args);
    QByteArray reportElevation(QByteArrayView args);
    QByteArray turnAzimuthTo(QByteArrayView args);
    QByteArray turnTo(QByteArrayView args);
    QByteArray stopAll(QByteArrayView args);
    QByteArray stopAzimuth(QByteArrayView args);
    QByteArray turnLeft(QByteArrayView args);
    QByteArray turnRight(QByteArrayView args);
    QByteArray stopElevation(QByteArrayView args);
    QByteArray turnUp(QByteArrayView args);
    QByteArray turnDown(QByteArrayView args);
    QByteArray setSpeed(QByteArrayView args);
    QByteArray setRotationMode(QByteArrayView args);
    QByteArray toggleCentre(QByteArrayView args);
    QByteArray calibrateCcwEnd(QByteArrayView args);
    QByteArray calibrateCwEnd(QByteArrayView args);
    QByteArray showHelp(QByteArrayView args);

    // Backslash commands: one handler per letter, the reply text whether it tells
    // success or failure.
    QByteArray runBackslash(QByteArrayView command);
    QByteArray calibrateAzimuth(QByteArrayView args);
    QByteArray calibrateElevation(QByteArrayView args);
    QByteArray showClock(QByteArrayView args);
    QByteArray toggleDebug(QByteArrayView args);
    QByteArray initializeEeprom(QByteArrayView args);
    QByteArray setLocator(QByteArrayView args);
    QByteArray startingPoint(QByteArrayView args);
    QByteArray rotationCapability(QByteArrayView args);
    QByteArray brake(QByteArrayView args);
    QByteArray longPath(QByteArrayView args);
    QByteArray setClock(QByteArrayView args);
    QByteArray saveAndRestart(QByteArrayView args);
    QByteArray setTimezone(QByteArrayView args);
    QByteArray clearOffsetsOrCalibrate(QByteArrayView args);
    QByteArray cycleDisplayMode(QByteArrayView args);

    // Moon tracking: where the moon stands, tracking on and off, calibration to it.
    QByteArray moonTracking(QByteArrayView args);
    QByteArray calibrateToMoon();
    // What \A does to the azimuth: the reading becomes about the value.
    void calibrateAzimuthTo(float degrees);
    // What \X0 does: the last offset taken back, both offsets cleared.
    void clearOffsets();
    Horizontal moon() const;

    // \? queries: one handler per pair of letters.
    QByteArray runQuery(QByteArrayView query);
    QByteArray queryVersion(const Query &query);
    QByteArray queryAzimuth(const Query &query);
    QByteArray queryElevation(const Query &query);
    QByteArray queryFullStatus(const Query &query);
    QByteArray queryClock(const Query &query);
    QByteArray queryAzimuthStatus(const Query &query);
    QByteArray queryElevationStatus(const Query &query);
    QByteArray queryTurnAzimuth(const Query &query);
    QByteArray queryTurnElevation(const Query &query);
    QByteArray queryAcknowledge(const Query &query);
    QByteArray queryStop(const Query &query);
    QByteArray queryGoToAzimuth(const Query &query);
    QByteArray queryGoToElevation(const Query &query);
    QByteArray queryRestart(const Query &query);
    QByteArray queryFullBuildOnly(const Query &query);
    QByteArray queryGpsSync(const Query &query);

    // The pin commands (\?DO, \?DH, ... \?NT), on a small model of the board's pins.
    QByteArray queryPinMode(const Query &query);
    QByteArray queryDigitalRead(const Query &query);
    QByteArray queryAnalogRead(const Query &query);
    QByteArray queryAnalogWrite(const Query &query);
    QByteArray queryTone(const Query &query);

    // The debug dump: a block, and each of its lines.
    QByteArray debugBlock() const;
    QByteArray dumpHeader() const;
    QByteArray dumpAzimuth() const;
    QByteArray dumpElevation() const;
    QByteArray dumpMoon() const;
    QByteArray secondsLeft(const Axis &axis) const;

    const SimOptions m_options;
    Millis m_now{0};
    Millis m_poweredAt{0}; // power-on, or the end of the boot after a reset
    Millis m_bootedAt{0};  // power-on or the last restart

    QByteArray m_line;         // the command line so far, without its CR
    bool m_echo = false;       // a backslash has arrived: echo until a backslash command ends
    bool m_overflow = false;   // the line grew past MaxLineBytes and is being dropped
    char m_calibrating = '\0'; // O or F: waiting for the operator's keystroke

    Axis m_az;
    Axis m_el;
    float m_rawAzimuth = 0;    // the last reading of the raw azimuth...
    Millis m_azimuthReadAt{0}; // ...taken then
    double m_azTargetRaw = 0;  // the raw reading the azimuth turns to, for the dump
    double m_elTarget = 0;     // the elevation it turns to, for the dump
    int m_speedSetting = 4;    // X1..X4, the azimuth's
    bool m_moonTracking = false;
    Pins m_pins;

    Settings m_settings; // in effect
    Settings m_saved;    // what a restart comes back with
    bool m_dirty = false;
    Millis m_lastWrite{0}; // the last write to EEPROM, or power-on

    qint64 m_clockMs = PowerOnClock; // UTC at m_clockSetAt
    Millis m_clockSetAt{0};

    Millis m_debugPeriod;
    std::optional<Millis> m_nextDump; // set while the debug dump is on
    std::optional<Millis> m_restartAt;
    std::optional<Millis> m_saveAt;
};

} // namespace pivotrix::sim
