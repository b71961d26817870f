#include "effect/MyPlugin.h"

#include "framework/foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// The rest of MyPlugin is checked through the built bundle (tests/integration).

TEST(MyPlugin, LoadingStateWaitsForTheEnginesLock)
{
    MyPlugin plugin;
    d1framework::MemoryStream chunk;
    ASSERT_TRUE(chunk.writeInt(1) && chunk.writeInt(1) && chunk.writeDouble(0.9));
    chunk.setPosition(0);

    // The audio thread holds the lock for a whole block; a state load must not walk
    // the ramps under its feet.
    plugin.getEngine().getMutex().lock();
    std::atomic<bool> loaded { false };
    std::thread loader([&] {
        EXPECT_TRUE(plugin.loadState(chunk));
        loaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(loaded.load());
    EXPECT_EQ(plugin.getParameter(0), static_cast<double>(0.4f));
    plugin.getEngine().getMutex().unlock();
    loader.join();
    EXPECT_TRUE(loaded.load());
    EXPECT_EQ(plugin.getParameter(0), static_cast<double>(0.9f));
}
