#include "effect/MyPlugin.h"

#include "framework/foundation/MemoryStream.h"
#include "framework/plugin/TransportInfo.h"

#include "BlockGate.h"

#include <gtest/gtest.h>

#include <thread>

// The rest of MyPlugin is checked through the built bundle (tests/integration).

namespace
{
void writeChunk(d1framework::MemoryStream& chunk, std::initializer_list<double> values)
{
    EXPECT_TRUE(chunk.writeInt(1) && chunk.writeInt(static_cast<int>(values.size())));
    for (const double value : values)
        EXPECT_TRUE(chunk.writeDouble(value));
    chunk.setPosition(0);
}

void processBlock(MyPlugin& plugin, int numSamples = 128)
{
    d1framework::TransportInfo transport;
    transport.reset(true);
    plugin.process(transport, numSamples);
}
} // namespace

// A host's control thread must never wait for the audio thread: while a block is held
// inside the engine, every control call returns, and what it set reaches the sound at
// the next block (a parameter as a glide, a state chunk all at once).
TEST(MyPlugin, ControlCallsCompleteWhileABlockRuns)
{
    MyPlugin plugin;
    d1test::BlockGate gate;
    plugin.getEngine().setBlockObserver(&d1test::BlockGate::holdGate, &gate);
    std::thread audio([&plugin] { processBlock(plugin); });

    d1framework::MemoryStream chunk;
    writeChunk(chunk, { 0.4, 0.5, 0.4, 0.4, 0.3, 0.3, 1.0, 0.2 });
    d1framework::MemoryStream saved;
    const bool completed = gate.runWhileHeld([&] {
        EXPECT_TRUE(plugin.loadState(chunk));
        EXPECT_EQ(plugin.getParameter(Engine::lowPassFreqParameter), static_cast<double>(0.2f));
        plugin.setParameter(Engine::dryWetParameter, 0.9);
        EXPECT_EQ(plugin.getParameter(Engine::dryWetParameter), static_cast<double>(0.9f));
        EXPECT_STREQ(plugin.getParameterText(Engine::dryWetParameter, 0.9).toUTF8(), "10.0% Dry / 90.0% Wet");
        EXPECT_TRUE(plugin.saveState(saved));
    });
    audio.join();
    plugin.getEngine().setBlockObserver(nullptr, nullptr);
    EXPECT_TRUE(completed) << "a control call waited for the block";
    EXPECT_EQ(saved.getLength(), MyPlugin::stateBytes);

    // The held block ran with the old values; the next one takes the new ones.
    const Engine& engine = plugin.getEngine();
    EXPECT_FALSE(engine.isSpindlewarpOn());
    processBlock(plugin, 1);
    EXPECT_TRUE(engine.isSpindlewarpOn()) << "the chunk's values land at once";
    EXPECT_FALSE(engine.isRamping(Engine::lowPassFreqParameter));
    EXPECT_TRUE(engine.isRamping(Engine::dryWetParameter)) << "a change after the load glides";
}
