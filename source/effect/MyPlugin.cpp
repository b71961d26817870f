#include "effect/MyPlugin.h"

#include "effect/ProcessorModeScope.h"
#include "effect/editor/MyAudioPluginEditor.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/Stream.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/PluginFactories.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int stateFormatVersion = 1;
constexpr int bytesPerStoredValue = 8;

bool isValidIndex(int index) noexcept
{
    return index >= 0 && index < Engine::numParameters;
}
} // namespace

MyPlugin::MyPlugin()
{
    fillPluginDescription(getDescription());
    d1framework::setPluginBundleIdentifier(bundleIdentifier);
    getAudioInputs().add(new AudioBus(*this, "in", 2));
    getAudioOutputs().add(new AudioBus(*this, "out", 2));
    prepare(128, true, 44100.0);
}

MyPlugin::~MyPlugin() = default;

void MyPlugin::fillPluginDescription(d1framework::PluginDescription& description)
{
    description.format = "AU";
    description.name = "Wavendrift";
    // 1.0.1.0: the VST vendor version 0x01000100.
    description.version[0] = 1;
    description.version[1] = 0;
    description.version[2] = 1;
    description.version[3] = 0;
    description.vendor = "Pelmora Sound Laboratories";
    description.numInputs = 2;
    description.numOutputs = 2;
    description.uniqueID = static_cast<uint32_t>(('W' << 24) | ('v' << 16) | ('D' << 8) | 'r');
    description.windowStyle = 0x108;
    description.bundleIdentifier = bundleIdentifier;
}

bool MyPlugin::saveState(d1framework::Stream& stream)
{
    const int numParameters = getNumParameters();
    bool wroteAll = stream.writeInt(stateFormatVersion) && stream.writeInt(numParameters);
    for (int i = 0; i < numParameters; ++i)
        wroteAll = stream.writeDouble(getParameter(i)) && wroteAll;
    return wroteAll;
}

d1framework::AudioPluginEditor* MyPlugin::createEditor()
{
    return new MyAudioPluginEditor(this);
}

d1framework::Size<int32_t> MyPlugin::getEditorOpeningSize()
{
    return MyAudioPluginEditor::getOpeningSize();
}

bool MyPlugin::loadState(d1framework::Stream& stream)
{
    const int64_t available = stream.getLength() - stream.getPosition();
    if (available < stateHeaderBytes)
        return false;

    // Version 1 is the only format this effect has ever written; a chunk of another
    // version (or bytes that are no chunk of ours) would set values it does not mean.
    if (stream.readInt() != stateFormatVersion)
        return false;
    const auto storedCount = static_cast<uint32_t>(stream.readInt());
    // A count larger than the stream can hold (or a chunk cut short) must neither
    // loop over values that are not there nor read a missing value as 0.
    const int64_t completeValues = (available - stateHeaderBytes) / bytesPerStoredValue;
    const auto numToApply = static_cast<int>(std::min<int64_t>({ storedCount, completeValues, getNumParameters() }));

    float loaded[Engine::numParameters] = {};
    for (int i = 0; i < numToApply; ++i)
        loaded[i] = static_cast<float>(stream.readDouble());
    // All at once at the next block; the audio thread never waits for the load.
    engine.setParametersAtOnce(loaded, (uint32_t { 1 } << numToApply) - 1);
    return true;
}

void MyPlugin::setParameter(int index, double value)
{
    if (isValidIndex(index))
        engine.setParameter(index, static_cast<float>(value));
}

double MyPlugin::getParameter(int index)
{
    return isValidIndex(index) ? static_cast<double>(engine.getParameter(index)) : 0.0;
}

d1framework::String MyPlugin::getParameterText(int index, double value)
{
    if (!isValidIndex(index))
        return {};
    const auto v = static_cast<float>(value);
    // Large enough for any value the display formats, the longest unit and the NUL.
    char text[64] = {};
    Engine::getParameterDisplay(index, v, text, sizeof text - 4);
    const bool isHighPassOff = index == Engine::highPassFreqParameter && v == 0.0f;
    if (!isHighPassOff)
        std::strncat(text, Engine::getParameterUnit(index), 3);
    return text;
}

d1framework::String MyPlugin::getParameterName(int index)
{
    return isValidIndex(index) ? Engine::getParameterName(index) : "";
}

void MyPlugin::prepare(int blockSize, bool clear, double sampleRate)
{
    AudioPlugin::prepare(blockSize, clear, sampleRate);
    engine.prepare(sampleRate);
}

void MyPlugin::resume()
{
    engine.reset();
}

void MyPlugin::process(const d1framework::TransportInfo&, int numSamples) noexcept
{
    AudioBus* input = getAudioInputs()[0];
    AudioBus* output = getAudioOutputs()[0];
    if (input == nullptr || output == nullptr || input->getNumChannels() < 2 || output->getNumChannels() < 2)
        return;
    const ProcessorModeScope mode;
    engine.process(input->getChannels(), output->getChannels(), numSamples);
}

std::unique_ptr<d1framework::AudioPlugin> createMyPlugin()
{
    return std::make_unique<MyPlugin>();
}

std::unique_ptr<d1framework::PluginDescription> createPluginDescription()
{
    auto description = std::make_unique<d1framework::PluginDescription>();
    MyPlugin::fillPluginDescription(*description);
    return description;
}
