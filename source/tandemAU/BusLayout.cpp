/*
 * Groups one direction's VST pins into mono or stereo buses and derives the host-facing channel
 * configurations from an input and an output layout.
 */
#include "tandemAU/BusLayout.h"

#include "tandemAU/ComponentSupport.h"

namespace d1tandem
{
BusLayout::~BusLayout()
{
    clear();
}

void BusLayout::clear()
{
    for (CFStringRef name : names)
        if (name != nullptr)
            CFRelease(name);
    names.clear();
    channels.clear();
    // firstPins holds busCount + 1 entries, so getFirstPin(busCount) is valid even for an empty
    // layout.
    firstPins.assign(1, 0);
    busCount = 0;
}

bool BusLayout::build(std::int32_t pinCount, bool requireNumChannels, const PinQuery& query)
{
    clear();
    if (pinCount < 0 || pinCount > maxChannels)
        return false;
    const std::int32_t defaultWidth = pinCount % 2 == 0 ? 2 : 1;
    std::int32_t pin = 0;
    std::int32_t width = defaultWidth;
    while (pin < pinCount && busCount < maxBuses)
    {
        const PinInfo info = query(pin);
        // With requireNumChannels only pin 0 chooses the width and later buses repeat it: 6 pins
        // with pin 0 stereo give three stereo buses.
        if (!(requireNumChannels && pin > 0))
            width = info.known ? (info.isStereo ? 2 : 1) : defaultWidth;
        // A bus that would run past the last pin ends the loop: with 3 pins, pins 0 and 1 mono and
        // pin 2 stereo, pin stays 2, so build answers false.
        if (pin + width > pinCount)
            break;
        firstPins.back() = pin;
        channels.push_back(width);
        names.push_back(info.known ? createStringOfText(info.label.c_str()) : nullptr);
        ++busCount;
        pin += width;
        firstPins.push_back(pin);
    }
    return pin == pinCount;
}

std::vector<AUChannelInfo> BusLayout::channelConfigurations(const BusLayout& inputs, const BusLayout& outputs,
                                                            bool canDoMonoIO)
{
    const std::int32_t in = inputs.getBusCount() > 0 ? inputs.getMaxChannels(0) : 0;
    const std::int32_t out = outputs.getBusCount() > 0 ? outputs.getMaxChannels(0) : 0;
    for (std::int32_t bus = 0; bus < inputs.getBusCount(); ++bus)
        if (inputs.getMaxChannels(bus) != in)
            return {};
    for (std::int32_t bus = 0; bus < outputs.getBusCount(); ++bus)
        if (outputs.getMaxChannels(bus) != out)
            return {};
    auto make = [](std::int32_t inChannels, std::int32_t outChannels) {
        return AUChannelInfo{static_cast<SInt16>(inChannels), static_cast<SInt16>(outChannels)};
    };
    std::vector<AUChannelInfo> configurations;
    // For 2 in and 2 out with mono I/O this yields (1,1), (1,2), (2,1), (2,2); a direction with no
    // buses counts as 0 channels.
    if (canDoMonoIO && in == 2)
    {
        if (out == 2)
            configurations.push_back(make(1, 1));
        configurations.push_back(make(1, out));
    }
    if (canDoMonoIO && out == 2)
        configurations.push_back(make(in, 1));
    configurations.push_back(make(in, out));
    return configurations;
}
} // namespace d1tandem
