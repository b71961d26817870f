/*
 * Checks ParameterSmoother through a subclass that logs every applyParameter call and keeps
 * current values in a four-entry array. Each test sets a smoothing time and targets, then calls
 * advanceRamps once per sample and checks the logged values, the coefficient and the running
 * ramps.
 */
#include "effect/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Records what reaches the processing; its current values are a plain table. */
class RecordingSmoother final : public ParameterSmoother
{
public:
    struct Applied
    {
        int index;
        float value;
    };

    RecordingSmoother() : ParameterSmoother(4) {}

    std::vector<Applied> applied;
    float current[4] = {};

protected:
    void applyParameter(int index, float value) override
    {
        applied.push_back({ index, value });
        current[index] = value;
    }
    // Index 3 refuses smoothing, so its targets are applied at once while the others ramp.
    bool shouldSmooth(int index, float) override { return index != 3; }
    // Ramps start from whatever this array holds, so tests seed it to choose the starting point.
    float getCurrentValue(int index) override { return current[index]; }
};
} // namespace

TEST(ParameterSmoother, CoefficientFromTheSmoothingTime)
{
    RecordingSmoother smoother;
    // With no smoothing time, or a time of zero, the coefficient is 1, so one step of value +
    // (target - value) * coefficient lands on the target.
    EXPECT_EQ(smoother.getCoefficient(), 1.0f);
    smoother.setSmoothingTime(0.05, 44100.0);
    // 0.05 s at 44100 Hz is 2205 samples, and the coefficient 1 - 0.1^(1/2205) shrinks the
    // remaining distance to a tenth over them, the same formula the 48000 Hz case writes out.
    EXPECT_EQ(smoother.getCoefficient(), 0.0010437112f);
    smoother.setSmoothingTime(0.05, 48000.0);
    EXPECT_EQ(smoother.getCoefficient(), static_cast<float>(1.0 - std::pow(1.0 - 0.9, 1.0 / 2400.0)));
    smoother.setSmoothingTime(0.0, 48000.0);
    EXPECT_EQ(smoother.getCoefficient(), 1.0f);
}

TEST(ParameterSmoother, RampGlidesAndEndsExactlyOnTheTarget)
{
    RecordingSmoother smoother;
    smoother.setSmoothingTime(0.05, 44100.0);
    smoother.current[0] = 0.2f;
    smoother.setParameterTarget(0, 0.9f);
    EXPECT_TRUE(smoother.applied.empty()) << "nothing moves before the first sample";

    smoother.advanceRamps();
    ASSERT_EQ(smoother.applied.size(), 1u);
    // Each step moves the value by the coefficient times the distance left: 0.2 + 0.7 * 0.0010437.
    EXPECT_EQ(smoother.applied[0].value, 0.2f + (0.9f - 0.2f) * 0.0010437112f);

    // The remaining distance shrinks to a tenth in 0.05 s (2205 samples).
    for (int i = 1; i < 2205; ++i)
        smoother.advanceRamps();
    // A distance of 0.7 shrunk to a tenth leaves about 0.07.
    EXPECT_NEAR(0.9f - smoother.current[0], 0.07f, 0.001f);

    int samples = 2205;
    // The sample cap stops the loop if the ramp never ends.
    while (smoother.isRamping(0) && samples < 100000)
    {
        smoother.advanceRamps();
        ++samples;
    }
    EXPECT_FALSE(smoother.isRamping(0));
    EXPECT_EQ(smoother.applied.back().value, 0.9f);
    // The last applied value is exactly the target, and the one before is already within 0.0001 of
    // it, so the ramp snaps once it is close enough.
    EXPECT_LT(std::fabs(0.9f - smoother.applied[smoother.applied.size() - 2].value), 0.0001f);
}

TEST(ParameterSmoother, NewTargetRetargetsTheRunningRamp)
{
    RecordingSmoother smoother;
    smoother.setSmoothingTime(0.05, 44100.0);
    smoother.setParameterTarget(1, 1.0f);
    smoother.advanceRamps();
    const float reached = smoother.current[1];
    smoother.current[1] = 0.5f; // a new ramp would start here; the running one must not
    smoother.setParameterTarget(1, 0.0f);
    EXPECT_EQ(smoother.getNumRamps(), 1);
    smoother.advanceRamps();
    // The expected value starts from reached, not 0.5: the running ramp keeps its own position and
    // only its target changes.
    EXPECT_EQ(smoother.current[1], reached + (0.0f - reached) * smoother.getCoefficient());
}

TEST(ParameterSmoother, ImmediateWhenSmoothingIsOffOrRefused)
{
    RecordingSmoother smoother;
    smoother.setSmoothingTime(0.05, 44100.0);
    smoother.setParameterTarget(3, 0.7f); // this subclass never smooths index 3
    smoother.setSmoothingEnabled(false);
    smoother.setParameterTarget(0, 0.4f);
    ASSERT_EQ(smoother.applied.size(), 2u);
    EXPECT_EQ(smoother.applied[0].value, 0.7f);
    EXPECT_EQ(smoother.applied[1].value, 0.4f);
    EXPECT_EQ(smoother.getNumRamps(), 0);
}

TEST(ParameterSmoother, RampsAdvanceFromTheLastAndLeaveInOrder)
{
    RecordingSmoother smoother;
    smoother.setSmoothingTime(0.05, 44100.0);
    smoother.current[0] = 0.99995f; // close enough to end at the first step
    smoother.setParameterTarget(0, 1.0f);
    smoother.setParameterTarget(1, 1.0f);
    smoother.setParameterTarget(2, 1.0f);
    smoother.advanceRamps();
    ASSERT_EQ(smoother.applied.size(), 3u);
    // Ramps advance from the last one added back to the first.
    EXPECT_EQ(smoother.applied[0].index, 2);
    EXPECT_EQ(smoother.applied[1].index, 1);
    EXPECT_EQ(smoother.applied[2].index, 0);
    EXPECT_EQ(smoother.applied[2].value, 1.0f);
    // Index 0 reached its target and left, while bits 1 and 2 stay set for the ramps still
    // running.
    EXPECT_EQ(smoother.getRampingMask(), 0x6u);

    smoother.clearRamps();
    EXPECT_EQ(smoother.getNumRamps(), 0);
}
