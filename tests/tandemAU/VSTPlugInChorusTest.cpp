// The driver with the built bundle's chorus, entered through its own executable.

#include "tandemAU/VSTPlugIn.h"

#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemException.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace d1tandem;

namespace
{
class VSTPlugInChorusTest : public tandemtest::OpenChorusTest
{
protected:
    std::vector<std::uint8_t> create(bool bank)
    {
        std::size_t size = 0;
        std::uint8_t* made = bank ? plugIn->createFXB(size) : plugIn->createFXP(size);
        std::vector<std::uint8_t> data(made, made + size);
        delete[] made;
        return data;
    }

    std::vector<float> values()
    {
        std::vector<float> result;
        for (std::int32_t i = 0; i < plugIn->getParameterCount(); ++i)
            result.push_back(plugIn->getParameter(i));
        return result;
    }
};
} // namespace

TEST_F(VSTPlugInChorusTest, OpensThroughItsOwnEntry)
{
    // The chorus refuses to start when the version asked from its entry is 0.
    EXPECT_TRUE(plugIn->isOpen());
    EXPECT_TRUE(plugIn->hasProgramChunks());
    EXPECT_TRUE(plugIn->canProcessReplacing());
    EXPECT_EQ(plugIn->getAEffect()->uniqueID, 0x57764472); // 'WvDr'
    plugIn->setSampleRate(48000.0f);
    plugIn->resume();
    plugIn->suspend();
}

TEST_F(VSTPlugInChorusTest, WritesChunkFilesOfTheExpectedSizes)
{
    EXPECT_EQ(create(false).size(), 156u);
    EXPECT_EQ(create(true).size(), 256u);
}

TEST_F(VSTPlugInChorusTest, ChunkFilesRestoreTheStateAndAChunkTheChorusRefusesIsReported)
{
    for (const bool bank : {false, true})
    {
        SCOPED_TRACE(bank ? "FBCh" : "FPCh");
        plugIn->setParameter(0, 0.25f);
        const std::vector<float> saved = values();
        const std::vector<std::uint8_t> data = create(bank);
        plugIn->setParameter(0, 0.75f);
        // The chorus answers effSetChunk with 1 for a chunk it took.
        EXPECT_TRUE(plugIn->loadFXPOrFXB(data.size(), data.data()));
        EXPECT_EQ(values(), saved);

        // The file's chunk (its last 96 bytes) of a version the chorus never wrote.
        std::vector<std::uint8_t> unknownVersion = data;
        unknownVersion[unknownVersion.size() - 96] = 2;
        plugIn->setParameter(0, 0.75f);
        const std::vector<float> before = values();
        EXPECT_FALSE(plugIn->loadFXPOrFXB(unknownVersion.size(), unknownVersion.data()));
        EXPECT_EQ(values(), before);
    }
}
