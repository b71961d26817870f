#pragma once

#include "effect/Engine.h"
#include "framework/plugin/AudioPlugin.h"

/** The chorus as a framework plug-in: the parameter table and texts, the state
    chunk, the processor's floating-point mode around each block, two stereo buses
    and the effect's description values, around one Engine that holds the values
    and does all signal processing. Made by createMyPlugin, owned by the VST 2
    binding. process() runs on the host's audio thread; the other operations on
    whatever thread the host uses. */
class MyPlugin final : public d1framework::AudioPlugin
{
public:
    /** The effect's bundle, as its Info.plist names it. */
    static constexpr const char* bundleIdentifier = "com.pelmora.Wavendrift";

    /** Bytes of the state chunk: version and count, then one double per parameter. */
    static constexpr int stateHeaderBytes = 8;
    static constexpr int stateBytes = stateHeaderBytes + 8 * Engine::numParameters;

    /** Defaults applied, buses "in" and "out" of two channels, prepared for 128 samples at 44100 Hz. */
    MyPlugin();
    ~MyPlugin() override;

    /** Writes version 1, the parameter count and each value as a double (little-endian). */
    bool saveState(d1framework::Stream& stream) override;
    /** Applies a chunk written by saveState: the values are stored at once and reach the
        sound together, without a glide, at the next block (a running block is not waited
        for). Only values stored whole are applied; the others keep their values, and a
        glide of theirs in progress lands on its target. False, and nothing changes, when
        the stream holds less than the 8-byte header or a version other than 1. */
    bool loadState(d1framework::Stream& stream) override;

    bool hasEditor() override { return true; }
    /** A new MyAudioPluginEditor for this plug-in, owned by the caller. Main thread. */
    d1framework::AudioPluginEditor* createEditor() override;
    /** The size the editor opens at (MyAudioPluginEditor::getOpeningSize). Main thread. */
    d1framework::Size<int32_t> getEditorOpeningSize() override;

    /** Indices 0..10; others are ignored. A NaN is ignored, other values are clamped to 0..1. */
    void setParameter(int index, double value) override;
    int getNumParameters() override { return Engine::numParameters; }
    /** 0 for an index outside 0..10. */
    double getParameter(int index) override;
    /** The display text followed by the unit (e.g. "40.0%", "22000.0Hz", "HP Off");
        empty for an index outside 0..10. */
    d1framework::String getParameterText(int index, double value) override;
    /** Empty for an index outside 0..10. */
    d1framework::String getParameterName(int index) override;

    void prepare(int blockSize, bool clear, double sampleRate) override;
    /** Hosts resume after a stop or a locate (and the AU wrapper's reset suspends and
        resumes): the chorus forgets the audio it holds before its next block
        (Engine::reset), so nothing from before plays on. Never waits for a block. */
    void resume() override;
    bool noSoundInStop() override { return false; }

    /** Runs the engine over audio input bus 0 into audio output bus 0 under the chorus's
        processor mode; the caller's mode is restored on return. Does nothing unless both
        buses have two channels. The transport is not read. */
    void process(const d1framework::TransportInfo& transport, int numSamples) noexcept override;

    /** Fills a description with the effect's values. */
    static void fillPluginDescription(d1framework::PluginDescription& description);

    Engine& getEngine() noexcept { return engine; }

private:
    Engine engine;
};
