/*
 * Glides parameter values towards targets, one step per sample. Each ramp records an index, where
 * it stands and where it goes. advanceRamps applies every step through the subclass's
 * applyParameter and drops ramps that have landed.
 */
#include "effect/ParameterSmoother.h"

#include <cmath>

ParameterSmoother::ParameterSmoother(int numParameters)
{
    (void) ramps.reserve(numParameters); // without the room, ramps grow when they start
}

void ParameterSmoother::setSmoothingTime(double seconds, double sampleRate) noexcept
{
    // A coefficient of 1 makes a ramp's first step reach its target; the next call finds it there,
    // applies it and ends it.
    if (seconds == 0.0)
    {
        coefficient = 1.0f;
        return;
    }
    // 1 - 0.9 in double, a hair below 0.1: part of the exact coefficient.
    const double tenth = 1.0 - 0.9;
    // The coefficient c satisfies (1 - c)^(seconds × rate) = tenth. For 0.01 s at 44100 Hz, that
    // is 441 samples, and c ≈ 0.00521.
    coefficient = static_cast<float>(1.0 - std::pow(tenth, 1.0 / (seconds * sampleRate)));
}

void ParameterSmoother::setParameterTarget(int index, float value)
{
    if (!enabled || !shouldSmooth(index, value))
    {
        applyParameter(index, value);
        return;
    }
    // At most one ramp per index, so a new target redirects the running glide from where it
    // stands.
    for (Ramp& ramp : ramps)
    {
        if (ramp.index == static_cast<uint32_t>(index))
        {
            ramp.target = value;
            return;
        }
    }
    if (!ramps.add({ static_cast<uint32_t>(index), getCurrentValue(index), value }))
        applyParameter(index, value); // no memory for a ramp: the change lands at once
}

void ParameterSmoother::advanceRamps() noexcept
{
    // The loop walks backwards so that removeAt(i) does not shift a ramp that has not yet been
    // visited.
    for (int32_t i = ramps.size() - 1; i >= 0; --i)
    {
        Ramp& ramp = ramps[i];
        const float distance = ramp.target - ramp.current;
        if (std::fabs(distance) < 0.0001f)
        {
            applyParameter(static_cast<int>(ramp.index), ramp.target);
            ramps.removeAt(i);
        }
        else
        {
            ramp.current += distance * coefficient;
            applyParameter(static_cast<int>(ramp.index), ramp.current);
        }
    }
}

bool ParameterSmoother::isRamping(int index) const noexcept
{
    for (const Ramp& ramp : ramps)
        if (ramp.index == static_cast<uint32_t>(index))
            return true;
    return false;
}

uint32_t ParameterSmoother::getRampingMask() const noexcept
{
    uint32_t mask = 0;
    for (const Ramp& ramp : ramps)
        if (ramp.index < 32)
            mask |= uint32_t { 1 } << ramp.index;
    return mask;
}
