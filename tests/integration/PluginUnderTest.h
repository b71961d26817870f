#pragma once

#include "HostedPlugin.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the chunk helpers write native byte order");

// The built bundle's executable, loaded as a host loads it. Each test runs in a
// process of its own (CTest), so every test starts from a fresh load.
inline const std::string& getPluginPath()
{
    static const std::string path = D1_PLUGIN_PATH;
    return path;
}

/** True while the plug-in's executable is mapped into this process. */
inline bool isPluginLoaded()
{
    void* handle = dlopen(getPluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

/** One plug-in instance, loaded before each test. */
class LoadedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(plugin.load(getPluginPath(), error)) << error;
        effect = plugin.getEffect();
    }

    std::vector<float> getAllParameters() const
    {
        std::vector<float> values;
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back(effect->getParameter(effect, i));
        return values;
    }

    HostedPlugin plugin;
    AEffect* effect = nullptr;
};

/** Runs a stereo buffer through the effect, cutting it into blocks of the given
    sizes (the last size repeats), as a host with those buffer sizes would. */
inline StereoBuffer renderInBlocks(AEffect* effect, const StereoBuffer& input, const std::vector<int>& blockSizes)
{
    StereoBuffer output;
    output.sampleRate = input.sampleRate;
    output.left.assign(input.left.size(), 0.0f);
    output.right.assign(input.right.size(), 0.0f);

    const int numFrames = input.getNumFrames();
    size_t nextSize = 0;
    for (int start = 0; start < numFrames;)
    {
        const int n = std::min(blockSizes[std::min(nextSize++, blockSizes.size() - 1)], numFrames - start);
        // The host's own block buffers, so the effect never sees the whole signal.
        std::vector<float> inL(input.left.begin() + start, input.left.begin() + start + n);
        std::vector<float> inR(input.right.begin() + start, input.right.begin() + start + n);
        std::vector<float> outL(static_cast<size_t>(n)), outR(static_cast<size_t>(n));
        float* inputs[2] = { inL.data(), inR.data() };
        float* outputs[2] = { outL.data(), outR.data() };
        effect->processReplacing(effect, inputs, outputs, n);
        std::copy(outL.begin(), outL.end(), output.left.begin() + start);
        std::copy(outR.begin(), outR.end(), output.right.begin() + start);
        start += n;
    }
    return output;
}

/** A state chunk as the effect stores it: version, count, then the values as doubles. */
inline std::vector<unsigned char> makeChunk(uint32_t version, uint32_t count, const std::vector<double>& values)
{
    std::vector<unsigned char> bytes;
    auto append = [&bytes](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size); // this machine is little-endian, as the chunk is
    };
    append(&version, 4);
    append(&count, 4);
    for (double v : values)
        append(&v, 8);
    return bytes;
}
