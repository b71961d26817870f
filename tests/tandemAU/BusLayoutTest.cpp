/*
 * Checks how BusLayout groups a plug-in's pins into buses, names them and offers channel
 * configurations. Each test builds layouts with build(pinCount, requireNumChannels, query), where
 * the query describes each pin, and compares what the layout reports against the cases. busesOf
 * flattens a layout into (first pin, active channels) pairs so that whole layouts compare in one
 * expectation.
 */
#include "tandemAU/BusLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace d1tandem;

namespace
{
using PinInfo = BusLayout::PinInfo;

// Every pin answers with an empty PinInfo, so the widths come only from the pin count: two pins
// give one stereo bus, any other count gives mono buses.
BusLayout::PinQuery noProperties()
{
    return [](std::int32_t) { return PinInfo{}; };
}

/** Pins described by a string: 's' stereo, 'm' mono, '?' no information. */
BusLayout::PinQuery pins(std::string kinds)
{
    return [kinds](std::int32_t pin) {
        // at() throws when a pin beyond the string is asked for, so a layout that queries past its
        // pin count fails the test.
        const char kind = kinds.at(static_cast<size_t>(pin));
        if (kind == '?')
            return PinInfo{};
        // The label "Pin N" is what BusNamesComeFromPinLabels reads back as the bus name.
        return PinInfo{true, kind == 's', "Pin " + std::to_string(pin)};
    };
}

std::vector<std::pair<std::int32_t, std::int32_t>> busesOf(const BusLayout& layout)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> buses;
    for (std::int32_t bus = 0; bus < layout.getBusCount(); ++bus)
        buses.emplace_back(layout.getFirstPin(bus), layout.getActiveChannels(bus));
    return buses;
}

using Buses = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(BusLayoutTest, PinsGroupIntoBuses)
{
    struct Case
    {
        std::int32_t pinCount;
        bool requireNumChannels;
        BusLayout::PinQuery query;
        bool usable;
        Buses buses;
        const char* why;
    };
    const Case cases[] = {
        {2, true, noProperties(), true, {{0, 2}}, "two pins: one stereo bus"},
        {3, true, noProperties(), true, {{0, 1}, {1, 1}, {2, 1}}, "three pins: three mono buses"},
        {0, true, noProperties(), true, {}, "no pins"},
        {4, false, pins("mssm"), true, {{0, 1}, {1, 2}, {3, 1}}, "each bus as its first pin says"},
        {4, true, pins("mmss"), true, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, "later buses as wide as the first"},
        {3, false, pins("sss"), false, {{0, 2}}, "a stereo bus would run past the last pin"},
        {3, true, pins("m?s"), true, {{0, 1}, {1, 1}, {2, 1}}, "required width wins over pin information"},
        {32, true, noProperties(), true, Buses(), "32 pins"},
        {33, true, noProperties(), false, {}, "more than 32 pins"},
    };
    for (const Case& c : cases)
    {
        BusLayout layout;
        EXPECT_EQ(layout.build(c.pinCount, c.requireNumChannels, c.query), c.usable) << c.why;
        // Sixteen pairs would be tedious to list, so the 32-pin case is checked apart: 16 stereo
        // buses, and bus 16, one past the last, starts at pin 32, the pin count.
        if (c.pinCount == 32)
        {
            EXPECT_EQ(layout.getBusCount(), 16);
            EXPECT_EQ(layout.getFirstPin(16), 32);
            continue;
        }
        EXPECT_EQ(busesOf(layout), c.buses) << c.why;
    }
}

TEST(BusLayoutTest, BusNamesComeFromPinLabels)
{
    BusLayout layout;
    // Pin 0 is stereo, so bus 0 takes pins 0 and 1, and bus 1 is pin 2 alone.
    ASSERT_TRUE(layout.build(3, false, pins("s??")));
    ASSERT_EQ(layout.getBusCount(), 2);
    char name[32] = {};
    ASSERT_NE(layout.getName(0), nullptr);
    CFStringGetCString(layout.getName(0), name, sizeof(name), kCFStringEncodingUTF8);
    EXPECT_STREQ(name, "Pin 0");
    // A pin without properties gives a bus without a name (3 pins, odd: mono by default).
    EXPECT_EQ(layout.getName(1), nullptr);
    EXPECT_EQ(layout.getMaxChannels(1), 1);
}

TEST(BusLayoutTest, ChannelConfigurations)
{
    struct Case
    {
        std::int32_t inputs;
        std::int32_t outputs;
        bool canDoMonoIO;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {2, 2, true, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {2, 2, false, {{2, 2}}},
        {1, 2, true, {{1, 1}, {1, 2}}},
        {2, 1, true, {{1, 1}, {2, 1}}},
        {0, 2, true, {{0, 1}, {0, 2}}},
        {4, 4, false, {{2, 2}}},
        {3, 2, true, {{1, 1}, {1, 2}}},
    };
    for (const Case& c : cases)
    {
        BusLayout in, out;
        ASSERT_TRUE(in.build(c.inputs, true, noProperties()));
        ASSERT_TRUE(out.build(c.outputs, true, noProperties()));
        std::vector<std::pair<int, int>> got;
        // Each AUChannelInfo holds an input and output channel count; with canDoMonoIO false only
        // the stereo pair is offered, and three mono inputs allow only one input channel.
        for (const AUChannelInfo& info : BusLayout::channelConfigurations(in, out, c.canDoMonoIO))
            got.emplace_back(info.inChannels, info.outChannels);
        EXPECT_EQ(got, c.expected) << c.inputs << " in, " << c.outputs << " out";
    }
    // Buses of different widths offer no configuration.
    BusLayout mixed, out;
    // With requireNumChannels false, "sm?" gives a stereo bus on pins 0 and 1 and a mono bus on
    // pin 2, so the buses differ in width.
    ASSERT_TRUE(mixed.build(3, false, pins("sm?")));
    ASSERT_TRUE(out.build(2, true, noProperties()));
    EXPECT_TRUE(BusLayout::channelConfigurations(mixed, out, true).empty());
}
} // namespace
