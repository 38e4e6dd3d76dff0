#pragma once

#include <chrono>

namespace pivotrix::sim {

using Millis = std::chrono::milliseconds;

// The potentiometers' readings run from AnalogMin at one end of an axis's travel to
// AnalogMax at the other.
constexpr int AnalogMin = 1;
constexpr int AnalogMax = 1023;

// This rotator's mechanical travel between the end stops, in degrees.
constexpr double AzimuthTravel = 450;
constexpr double ElevationTravel = 180;

// One axis in mechanical degrees from its lower end stop; the sensor reading and what
// the operator sees are worked out from this.
struct Axis
{
    enum class Motion { Idle, ToTarget, Increasing, Decreasing };

    double position = 0;
    double span = 0; // mechanical travel between the end stops
    Motion motion = Motion::Idle;
    double target = 0; // while motion is ToTarget
    Millis startedAt{0};

    void start(Motion how, Millis now);
    void goTo(double mechanical, Millis now);
    void stop() { motion = Motion::Idle; }
    // Turns for a while; an end stop holds the antenna but not the motor's state.
    void move(double degrees);
    bool increasing() const;
    bool turning() const { return motion != Motion::Idle; }
    double analog() const; // the potentiometer's reading, AnalogMin to AnalogMax
};

} // namespace pivotrix::sim
