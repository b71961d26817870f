/*
 * Checks the byte layout of the AEffect record that AudioEffect's constructor fills in, reading
 * each field at a fixed offset rather than through its member, and checks that construction calls
 * nothing in the host. The fixture builds a PlainTestEffect with 3 programs and 7 parameters and
 * closes it in TearDown.
 */
#include "framework/plugin/vst2/AEffect.h"

#include "framework/plugin/vst2/PlainTestEffect.h"
#include "framework/plugin/vst2/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
class AEffectRecord : public RecordingHost
{
protected:
    // Copies the bytes with memcpy, so a field is read at any offset without treating the record
    // as another type.
    template <typename T>
    T fieldAt(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(effect) + offset, sizeof(T));
        return value;
    }
    bool bytesAreZero(std::size_t offset, std::size_t count) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(effect) + offset;
        for (std::size_t i = 0; i < count; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }

    void TearDown() override
    {
        if (effect != nullptr)
            close(effect);
        RecordingHost::TearDown();
    }

    // Built with the fixture, before any test body runs. The 1 input and 2 outputs checked below
    // are not among the constructor's arguments.
    AEffect* effect = (new PlainTestEffect(audioMaster, 3, 7))->getAeffect();
};
} // namespace

TEST_F(AEffectRecord, HoldsWhatTheConstructorPutsAtEachOffset)
{
    const unsigned char magicBytes[] = { 0x50, 0x74, 0x73, 0x56 };
    EXPECT_EQ(0, std::memcmp(effect, magicBytes, 4)) << "'VstP' as it lies in memory";
    // The same four bytes read as an int32 on a little-endian machine.
    EXPECT_EQ(0x56737450, fieldAt<std::int32_t>(0));
    EXPECT_TRUE(bytesAreZero(4, 4));
    // The function fields sit 8 bytes apart from offset 8, so the layout checked here is a 64-bit
    // one.
    EXPECT_EQ(&AudioEffect::dispatchEffectClass, fieldAt<AEffectDispatcherProc>(8));
    EXPECT_EQ(&AudioEffect::processClass, fieldAt<AEffectProcessProc>(16));
    EXPECT_EQ(&AudioEffect::setParameterClass, fieldAt<AEffectSetParameterProc>(24));
    EXPECT_EQ(&AudioEffect::getParameterClass, fieldAt<AEffectGetParameterProc>(32));
    EXPECT_EQ(3, fieldAt<std::int32_t>(40)) << "numPrograms";
    EXPECT_EQ(7, fieldAt<std::int32_t>(44)) << "numParams";
    EXPECT_EQ(1, fieldAt<std::int32_t>(48)) << "numInputs";
    EXPECT_EQ(2, fieldAt<std::int32_t>(52)) << "numOutputs";
    EXPECT_EQ(effFlagsCanReplacing, fieldAt<std::int32_t>(56));
    EXPECT_TRUE(bytesAreZero(60, 4 + 8 + 8 + 4 + 4 + 4)) << "padding, resvd1, resvd2, delay and qualities";
    EXPECT_EQ(1.0f, fieldAt<float>(92)) << "ioRatio";
    // Offset 96 points back at the AudioEffect object, which behind recovers from the record.
    EXPECT_EQ(static_cast<void*>(PlainTestEffect::behind<AudioEffect>(effect)), fieldAt<void*>(96));
    EXPECT_EQ(nullptr, fieldAt<void*>(104)) << "user";
    EXPECT_EQ(0x4E6F4566, fieldAt<std::int32_t>(112)) << "'NoEf'";
    EXPECT_EQ(1, fieldAt<std::int32_t>(116)) << "version";
    EXPECT_EQ(&AudioEffect::processClassReplacing, fieldAt<AEffectProcessProc>(120));
    EXPECT_EQ(&AudioEffect::processClassDoubleReplacing, fieldAt<AEffectProcessDoubleProc>(128));
    EXPECT_TRUE(bytesAreZero(136, 56)) << "future";
    // behind and getAeffect lead back to the same record.
    EXPECT_EQ(effect, PlainTestEffect::behind(effect)->getAeffect());
}

TEST_F(AEffectRecord, ConstructionSendsNothingToTheHost)
{
    EXPECT_TRUE(calls.empty());
}
