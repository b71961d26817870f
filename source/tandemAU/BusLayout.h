#pragma once

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace d1tandem
{
/** How the AU instance groups the VST pins of one direction into buses, and the
    channel configurations both directions offer. Owned by the AU instance; built at
    construction, then only read. Holds the bus names. */
class BusLayout final
{
public:
    static constexpr std::int32_t maxBuses = 32;
    static constexpr std::int32_t maxChannels = 32;

    /** What the effect tells about one pin; known is false when it gave nothing. */
    struct PinInfo
    {
        bool known = false;
        bool isStereo = false;
        std::string label;
    };
    using PinQuery = std::function<PinInfo(std::int32_t pin)>;

    BusLayout() = default;
    ~BusLayout();
    BusLayout(const BusLayout&) = delete;
    BusLayout& operator=(const BusLayout&) = delete;

    /** Groups pinCount pins (at most maxChannels) into buses: stereo or mono as each
        bus's first pin says (with requireNumChannels, every later bus as wide as the
        one before; without pin information, stereo for an even pin count). False when
        the pins are too many or the buses do not cover every pin: such a layout must
        not be used. */
    bool build(std::int32_t pinCount, bool requireNumChannels, const PinQuery& query);

    std::int32_t getBusCount() const { return busCount; }
    /** The first pin of a bus; getFirstPin(getBusCount()) is the pin count covered. */
    std::int32_t getFirstPin(std::int32_t bus) const { return firstPins.at(static_cast<size_t>(bus)); }
    /** Pins of the bus, 1 or 2. */
    std::int32_t getMaxChannels(std::int32_t bus) const { return getFirstPin(bus + 1) - getFirstPin(bus); }
    /** The bus's channel count (its pin count unless a format change made it differ). */
    std::int32_t getActiveChannels(std::int32_t bus) const { return channels.at(static_cast<size_t>(bus)); }
    void setActiveChannels(std::int32_t bus, std::int32_t count) { channels.at(static_cast<size_t>(bus)) = count; }
    /** The pin label of the bus's first pin, or null when the effect gave none. Not retained. */
    CFStringRef getName(std::int32_t bus) const { return names.at(static_cast<size_t>(bus)); }

    /** The channel configurations (at most four) of an input and an output layout:
        none when the buses of a direction differ in width. */
    static std::vector<AUChannelInfo> channelConfigurations(const BusLayout& inputs, const BusLayout& outputs,
                                                            bool canDoMonoIO);

private:
    void clear();

    std::int32_t busCount = 0;
    std::vector<std::int32_t> firstPins{0};
    std::vector<std::int32_t> channels;
    std::vector<CFStringRef> names;
};
} // namespace d1tandem
