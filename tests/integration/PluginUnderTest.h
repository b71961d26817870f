#pragma once

#include "HostedPlugin.h"
#include "ChildProcess.h"
#include "PipeIO.h"
#include "TestSignal.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the chunk helpers write native byte order");

// The built bundle's executable, loaded as a host loads it. Each test runs in a
// process of its own (CTest), so every test starts from a fresh load. Once loaded, the
// executable stays mapped for the life of the process (it is linked never to be
// unloaded), and so does its process-wide state: renderings that must each start from
// a fresh load run in processes of their own (inFreshProcess).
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

namespace freshprocess
{
using d1test::readAll;
using d1test::writeAll;

inline bool writeSamples(int fd, const std::vector<float>& samples)
{
    const uint64_t count = samples.size();
    return writeAll(fd, &count, sizeof count) && writeAll(fd, samples.data(), count * sizeof(float));
}

inline bool readSamples(int fd, std::vector<float>& samples)
{
    uint64_t count = 0;
    if (!readAll(fd, &count, sizeof count) || count > (uint64_t { 1 } << 32))
        return false;
    samples.resize(static_cast<size_t>(count));
    return readAll(fd, samples.data(), samples.size() * sizeof(float));
}
} // namespace freshprocess

/** Runs render() in a child process that has not loaded the plug-in yet, and hands back
    the buffers it made. A failed expectation in the child fails the calling test. */
template <typename Render>
std::vector<StereoBuffer> inFreshProcess(Render render)
{
    EXPECT_FALSE(isPluginLoaded()) << "the parent must not load the plug-in before forking";
    std::vector<StereoBuffer> buffers;
    bool complete = false;
    unsigned char failed = 1;
    d1test::exchangeWithChildProcess(
        [&](int fd) {
            const std::vector<StereoBuffer> made = render();
            const uint64_t count = made.size();
            bool written = freshprocess::writeAll(fd, &count, sizeof count);
            for (const StereoBuffer& b : made)
                written = written && freshprocess::writeAll(fd, &b.sampleRate, sizeof b.sampleRate)
                          && freshprocess::writeSamples(fd, b.left) && freshprocess::writeSamples(fd, b.right);
            const unsigned char childFailed = ::testing::Test::HasFailure() ? 1 : 0;
            return written && freshprocess::writeAll(fd, &childFailed, 1);
        },
        [&](int fd) {
            uint64_t count = 0;
            complete = freshprocess::readAll(fd, &count, sizeof count) && count < 1000;
            for (uint64_t i = 0; complete && i < count; ++i)
            {
                StereoBuffer b;
                complete = freshprocess::readAll(fd, &b.sampleRate, sizeof b.sampleRate)
                           && freshprocess::readSamples(fd, b.left) && freshprocess::readSamples(fd, b.right);
                buffers.push_back(std::move(b));
            }
            complete = complete && freshprocess::readAll(fd, &failed, 1);
        });
    EXPECT_TRUE(complete) << "the child process ended before handing back its buffers";
    EXPECT_EQ(failed, 0) << "an expectation failed in the child process (its output is above)";
    return buffers;
}

/** Loads the plug-in in a child process that has not loaded it yet (inFreshProcess), hands
    back the buffer that render(plugin, effect) makes with that instance, then unloads it;
    an empty buffer when the plug-in gave no effect. */
template <typename Render>
StereoBuffer renderWithFreshLoad(Render render)
{
    std::vector<StereoBuffer> outputs = inFreshProcess([&] {
        HostedPlugin plugin;
        std::string error;
        EXPECT_TRUE(plugin.load(getPluginPath(), error)) << error;
        AEffect* effect = plugin.getEffect();
        if (effect == nullptr)
            return std::vector<StereoBuffer> {};
        StereoBuffer output = render(plugin, effect);
        plugin.unload();
        return std::vector<StereoBuffer> { output };
    });
    return outputs.empty() ? StereoBuffer {} : std::move(outputs.front());
}

/** One plug-in instance, loaded before each test, with a per-user data folder of the test's
    own (the editor's size file and the like are read there, never the user's). */
class LoadedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dataFolder.path().empty()) << "no temporary folder";
        if (const char* previous = std::getenv("XDG_DATA_HOME"); previous != nullptr)
            previousDataHome = previous;
        setenv("XDG_DATA_HOME", dataFolder.path().c_str(), 1);
        std::string error;
        ASSERT_TRUE(plugin.load(getPluginPath(), error)) << error;
        effect = plugin.getEffect();
    }

    void TearDown() override
    {
        if (previousDataHome)
            setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    std::vector<float> getAllParameters() const
    {
        std::vector<float> values;
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back(effect->getParameter(effect, i));
        return values;
    }

    d1framework::TemporaryFolder dataFolder;
    std::optional<std::string> previousDataHome;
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
