#pragma once

#include "link/positionreply.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

namespace pivotrix {

// Where the antenna points, as the controller last said it.
struct Position
{
    using Clock = std::chrono::steady_clock;

    std::optional<double> azimuth;    // compass heading, 0 to below 360
    std::optional<double> rawAzimuth; // the controller's raw reading, when one said it
    bool pastFullTurn = false;        // the raw reading is above 360 (a 450-degree rotator)
    std::optional<double> elevation;  // only from a controller that has an elevation axis
    QString state;                    // the debug dump's azimuth state (IDLE, NORMAL_CW, ...)
    std::optional<double> target;     // the dump's azimuth target while turning to one
    QString elevationState;           // the dump's elevation state
    std::optional<double> elevationTarget;
    Clock::time_point readAt{}; // when the last reading came; meaningful with hasReading()

    bool hasReading() const { return azimuth.has_value() || elevation.has_value(); }
    bool operator==(const Position &o) const;
    bool operator!=(const Position &o) const { return !(*this == o); }
};

// Takes the antenna's position from the lines of the conversation as they are logged:
// the debug dump's axis lines, and the replies to C, C2, B (both GS-232 formats),
// \?AZ, \?EL and \?FS. It never sends anything. A line that is cut, garbled or from
// another command changes nothing. It sits on the log's path, so a line is parsed only
// after a test of its first characters says it can carry a position.
class PositionReader : public QObject
{
    Q_OBJECT
public:
    // How long a state the dump told holds without a dump block: the dump's period
    // (3 s, and its block's wire time) with room to spare.
    static constexpr std::chrono::seconds StateLifetime{8};

    using Clock = Position::Clock;

    explicit PositionReader(QObject *parent = nullptr);

    const Position &position() const { return m_position; }

    // The time source for readAt; the tests give their own.
    void setClock(std::function<Clock::time_point()> now);

    // True when the line starts like one that can carry a position or set up the
    // reading of the next one; every other line is passed over unparsed.
    static bool mayCarryPosition(QStringView line);

public slots:
    // Lines as the log gets them, each ended by '\n' (a last line without one is read
    // too); the echo of each command sent comes the same way. Emits changed() once
    // when any of them was a reading.
    void readLines(const QString &lines);
    // The port closed: nothing is known any more, not even which build answers.
    void clear();

signals:
    void changed(const pivotrix::Position &position);

private:
    enum class Axis { Unknown, Present, Absent };

    bool readLine(QStringView line);
    bool readDumpAzimuth(QStringView line);
    bool readDumpElevation(QStringView line);
    bool readFullStatus(QStringView fields);
    bool readReply(QStringView line, PositionQuery asked);
    void takeAzimuth(double degrees, std::optional<double> raw);
    void takeElevation(double degrees);
    bool takeCommandElevation(double degrees);
    bool noElevation();

    Position m_position;
    std::function<Clock::time_point()> m_now;
    PositionQuery m_asked = PositionQuery::None; // what the last echoed command asked for
    Axis m_elevationAxis = Axis::Unknown;
    bool m_reading = false; // the lines read so far held a reading
    bool m_taken = false;   // a reading was taken since the last clear(): something is known
    // When the dump last told each axis's state, which holds until its next block.
    Clock::time_point m_stateAt;
    Clock::time_point m_elevationStateAt;
};

} // namespace pivotrix

Q_DECLARE_METATYPE(pivotrix::Position)
