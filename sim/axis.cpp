/*
 * Keeps the motion of one axis in counts: start() and goTo() choose it, and move() carries it out
 * by the distance the caller passes, going idle by itself only on reaching a target.
 */
#include "sim/axis.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {

void Axis::start(Motion how, Millis now)
{
    motion = how;
    startedAt = now;
}

void Axis::goTo(double to, Millis now)
{
    // A target past an end stop becomes the stop itself, so the motion can still arrive and end.
    target = std::clamp(to, double(AnalogMin), double(AnalogMax));
    if (target == count)
        stop();
    else
        start(Motion::ToTarget, now);
}

void Axis::move(double counts)
{
    switch (motion) {
    case Motion::Idle:
        break;
    case Motion::ToTarget:
        // A step that would reach or pass the target lands on it: from 500 to 503 with a step of 5
        // gives 503, not 505.
        if (std::abs(target - count) <= counts) {
            count = target;
            motion = Motion::Idle;
        } else {
            count += target > count ? counts : -counts;
        }
        break;
    case Motion::Increasing:
        count = std::min(count + counts, double(AnalogMax));
        break;
    case Motion::Decreasing:
        count = std::max(count - counts, double(AnalogMin));
        break;
    }
}

bool Axis::increasing() const
{
    return motion == Motion::Increasing || (motion == Motion::ToTarget && target > count);
}

int Axis::reading() const
{
    return int(std::lround(count));
}

} // namespace pivotrix::sim
