#include "framework/plugin/VST2Entry.h"

#include "framework/plugin/ShutdownWitness.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace d1framework
{
namespace
{
std::intptr_t versionTwoFourHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(VST2Entry, AnEffectThatCannotBeMadeLeavesTheFrameworkAsItWas)
{
    // Made with its allocations failing after 0, 1, 2... of them, until the effect is made:
    // each failure gives no effect and no exception, and counts no instance, so closing the
    // one effect made at last still shuts the framework down.
    AEffect* effect = nullptr;
    for (int64_t allowed = 0; effect == nullptr && allowed < 1000000; ++allowed)
    {
        testing::internal::CaptureStderr();
        try
        {
            const test::FailingAllocations failing(allowed);
            effect = CreateEngine(&versionTwoFourHost);
        }
        catch (...)
        {
            ADD_FAILURE() << "an exception left the entry when allocation " << allowed + 1 << " failed";
        }
        const std::string log = testing::internal::GetCapturedStderr();
        if (effect == nullptr)
        {
            EXPECT_NE(log.find("The effect could not be made"), std::string::npos) << log;
        }
    }
    ASSERT_NE(effect, nullptr);
    bool shutDown = false;
    new ShutdownWitness(shutDown);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(shutDown);
}
} // namespace
} // namespace d1framework
