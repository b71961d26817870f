#pragma once

#include "framework/plugin/vst2/AudioEffectX.h"

#include <cstdint>

/** The smallest concrete effect: it overrides only the one pure operation, so
    every other call answers with the base classes' defaults. Counts live
    instances so tests can see effClose delete it. */
class PlainTestEffect : public AudioEffectX
{
public:
    explicit PlainTestEffect(AudioMasterCallback master, std::int32_t numPrograms = 1, std::int32_t numParams = 4)
        : AudioEffectX(master, numPrograms, numParams)
    {
        ++liveInstances();
    }
    ~PlainTestEffect() override { --liveInstances(); }

    void processReplacing(float**, float**, std::int32_t) override {}

    static int& liveInstances()
    {
        static int count = 0;
        return count;
    }

    /** The effect object behind a record, as the record's entry functions find it. */
    template <typename Effect = PlainTestEffect>
    static Effect* behind(AEffect* record)
    {
        return static_cast<Effect*>(static_cast<AudioEffect*>(record->object));
    }
};
