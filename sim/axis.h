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

// One axis as its potentiometer sees it: the wiper's place in counts, from AnalogMin at
// the lower end stop to AnalogMax at the upper one. A turn moves the wiper; the
// controller reads the whole count nearest to it and works out everything else from that.
struct Axis
{
    enum class Motion { Idle, ToTarget, Increasing, Decreasing };

    double count = AnalogMin;
    Motion motion = Motion::Idle;
    double target = 0; // a count, while motion is ToTarget
    Millis startedAt{0};

    void start(Motion how, Millis now);
    void goTo(double count, Millis now);
    void stop() { motion = Motion::Idle; }
    // Turns by some counts; an end stop holds the antenna but not the motor's state.
    void move(double counts);
    bool increasing() const;
    bool turning() const { return motion != Motion::Idle; }
    int reading() const; // what the controller reads, AnalogMin to AnalogMax
};

} // namespace pivotrix::sim
