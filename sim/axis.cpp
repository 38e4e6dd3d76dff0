#include "sim/axis.h"

#include <algorithm>
#include <cmath>

namespace pivotrix::sim {

void Axis::start(Motion how, Millis now)
{
    motion = how;
    startedAt = now;
}

void Axis::goTo(double mechanical, Millis now)
{
    target = std::clamp(mechanical, 0.0, span);
    if (target == position)
        stop();
    else
        start(Motion::ToTarget, now);
}

void Axis::move(double degrees)
{
    switch (motion) {
    case Motion::Idle:
        break;
    case Motion::ToTarget:
        if (std::abs(target - position) <= degrees) {
            position = target;
            motion = Motion::Idle;
        } else {
            position += target > position ? degrees : -degrees;
        }
        break;
    case Motion::Increasing:
        position = std::min(position + degrees, span);
        break;
    case Motion::Decreasing:
        position = std::max(position - degrees, 0.0);
        break;
    }
}

bool Axis::increasing() const
{
    return motion == Motion::Increasing || (motion == Motion::ToTarget && target > position);
}

double Axis::analog() const
{
    return AnalogMin + position / span * (AnalogMax - AnalogMin);
}

} // namespace pivotrix::sim
