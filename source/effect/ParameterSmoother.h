#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstdint>

/** Glides parameter changes towards their targets: each sample every ramp covers a fixed
    fraction of its remaining distance, and a ramp closer than 0.0001 to its target lands
    on it exactly and ends. Subclasses apply the values to their processing. Not
    thread-safe: the subclass serialises calls (the Engine holds its mutex). */
class ParameterSmoother
{
public:
    /** Room for ramps of numParameters different parameters, so that starting a ramp does
        not allocate. */
    explicit ParameterSmoother(int numParameters = 0);
    virtual ~ParameterSmoother() = default;

    ParameterSmoother(const ParameterSmoother&) = delete;
    ParameterSmoother& operator=(const ParameterSmoother&) = delete;

    /** While off, every new target is applied at once. */
    void setSmoothingEnabled(bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isSmoothingEnabled() const noexcept { return enabled; }

    /** Drops every ramp where it stands. */
    void clearRamps() noexcept { ramps.clear(); }

    /** The distance to a target shrinks to a tenth in seconds (0: changes land at once). */
    void setSmoothingTime(double seconds, double sampleRate) noexcept;
    float getCoefficient() const noexcept { return coefficient; }

    /** Applies the value at once when smoothing is off, otherwise ramps towards it from
        the current value (or retargets the parameter's running ramp). */
    void setParameterTarget(int index, float value);

    /** Moves every ramp one sample on. Audio thread, once per sample. */
    void advanceRamps() noexcept;

    int getNumRamps() const noexcept { return ramps.size(); }
    /** Whether a ramp runs for the given parameter. */
    bool isRamping(int index) const noexcept;
    /** One bit per ramping parameter index below 32. */
    uint32_t getRampingMask() const noexcept;

protected:
    virtual void applyParameter(int index, float value) = 0;
    virtual bool shouldSmooth(int index, float value) = 0;
    virtual float getCurrentValue(int index) = 0;

private:
    struct Ramp
    {
        uint32_t index;
        float current;
        float target;
    };

    int32_t enabled = 1;
    float coefficient = 1.0f;
    d1framework::GrowableArray<Ramp> ramps;
};
