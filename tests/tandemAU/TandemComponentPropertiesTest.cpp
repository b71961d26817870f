/*
 * Drives a TandemComponent wrapped around the stub VST 2 effect through its AU property interface,
 * and checks both the answers and what the stub received. Each test sets fields of the fixture's
 * stubeffect::Settings, then calls build, which reconfigures the stub, writes a bundle and makes a
 * fresh component. get and set wrap getProperty and setProperty and turn thrown errors into
 * OSStatus values through statusOf. Property listeners record into the global heard list under a
 * one-letter tag, and AU event listeners into events; SetUp clears both. The last test loads the
 * chorus bundle instead and round-trips its chunk-based state.
 */
#include "tandemAU/TandemComponent.h"

#include "tandemAU/MacOSException.h"
#include "tandemAU/AUHost.h"
#include "tandemAU/ComponentBundle.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/VSTPlugIn.h"

#include "framework/plugin/vst2/AEffect.h"
#include "platform/ClassRegistry.h"
#include "platform/HostServices.h"
#include "platform/PlatformFolder.h"

#include "XvfbDisplay.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace d1tandem;

namespace
{
// The three scope numbers the tables below pass: 0 global, 1 input, 2 output.
constexpr AudioUnitScope global = 0, input = 1, output = 2;

using auhost::floatFormat;
using tandemtest::statusOf;

/** What property listeners heard, in order; each listener's user pointer is a tag. */
struct Heard
{
    char tag;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnit unit;
    // Equality leaves out unit, so expected lists can put nullptr there; the tests that care about
    // the unit compare it on its own.
    bool operator==(const Heard& other) const
    {
        return tag == other.tag && id == other.id && scope == other.scope && element == other.element;
    }
};
// A global, because a C listener callback receives only its refCon, which here points to a Tag.
std::vector<Heard> heard;

struct Tag
{
    char name;
};

// Has the AU property-listener signature; refCon is cast to Tag without a check, so every
// registration here passes one of the fixture's Tags.
void listen(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    heard.push_back({static_cast<Tag*>(refCon)->name, id, scope, element, unit});
}

std::vector<AudioUnitEvent> events;

// A render callback that renders nothing and reports success; only its identity matters to the
// connection tests.
OSStatus silentInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    return 0;
}

// Stored only so the host-callback record has a non-null second field that a short write can be
// seen to clear.
OSStatus beatAndTempo(void*, Float64*, Float64*)
{
    return 0;
}

// Keeps a copy of each AU event in the global events list, in arrival order.
void listenToEvents(void*, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
{
    events.push_back(*event);
}

// Converts through a 256-byte buffer, so at most 255 bytes of a long text come back, as the test
// of unterminated texts expects; a null string gives an empty one.
std::string textOf(CFStringRef text)
{
    char buffer[256] = {};
    if (text != nullptr)
        CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

/** Four stub parameters shown in a mapping of their own: a generic range, an indexed
    one, a list of three names; parameter 3 is not shown. */
const char* const ownMapping = "vst param #\tname\tmin\tmax\tdisplay\tunit\tdefault\r"
                               "0\tSize\t-10\t10\t=\tdB\t0\r"
                               "1\tMode\t0\t4\ti\t-\t0\r"
                               "2\tSpeed\t0\t2\tOff|Slow|Fast\t-\t0\r";

using BundleOptions = tandemtest::StubBundleOptions;

/** An AU instance around the stub effect in a temporary "fat" bundle. */
class TandemComponentPropertiesTest : public tandemtest::StubComponentTest
{
protected:
    // Passes this suite's name to StubComponentTest, whose folder, handle, stub and settings the
    // tests use.
    TandemComponentPropertiesTest() : StubComponentTest("tandem-properties") {}

    void SetUp() override
    {
        StubComponentTest::SetUp();
        // heard and events are globals, so entries from an earlier test would otherwise leak into
        // this test's expectations.
        heard.clear();
        events.clear();
    }

    void TearDown() override
    {
        // The component is destroyed first, while the stub and the folder that the base class
        // holds still exist.
        component.reset();
        if (eventListener != nullptr)
            AUListenerDispose(eventListener);
        StubComponentTest::TearDown();
    }

    // configure runs after the reset and before makeComponent, so that the new instance enters the
    // effect with the current settings. The options set, in order, mono I/O, FXB presets, renaming
    // on load and a parameter mapping.
    void build(const BundleOptions& options = {})
    {
        // One effect record per process: the previous instance goes first.
        component.reset();
        stub.configure(&settings);
        tandemtest::writeStubComponentBundle(folder, D1_STUB_EFFECT_PATH, options);
        component = tandemtest::makeComponent(handle, tandemtest::componentDescription, folder);
    }

    // Offers exactly sizeof(T) bytes; the size the component writes back is dropped, so callers
    // check only the status and the value.
    template <typename T>
    OSStatus get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value)
    {
        UInt32 size = sizeof(T);
        return statusOf([&] { component->getProperty(id, scope, element, &value, size); });
    }

    // Passes the value's own size, so the type of the argument decides how many bytes the
    // component reads.
    template <typename T>
    OSStatus set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value)
    {
        return statusOf([&] { component->setProperty(id, scope, element, &value, sizeof(T)); });
    }

    // Always element 0; the scope defaults to global so the refusal tests can pass input instead.
    OSStatus setParameter(AudioUnitParameterID id, float value, AudioUnitScope scope = global)
    {
        return statusOf([&] { return component->AudioUnitSetParameter(id, scope, 0, value, 0); });
    }

    OSStatus getParameter(AudioUnitParameterID id, float& value, AudioUnitScope scope = global)
    {
        return statusOf([&] { return component->AudioUnitGetParameter(id, scope, 0, &value); });
    }

    /** Every parameter of every program and every program name of the stub. */
    std::vector<std::string> effectState() const
    {
        // One string per program, holding its name and each parameter value, then the current
        // program index; comparing two snapshots shows any change a refused load made.
        std::vector<std::string> state;
        for (std::int32_t p = 0; p < settings.numPrograms; ++p)
        {
            std::string program = stub.programName(p);
            for (std::int32_t i = 0; i < settings.numParams; ++i)
                program += " " + std::to_string(stub.value(p, i));
            state.push_back(program);
        }
        state.push_back("current " + std::to_string(stub.currentProgram()));
        return state;
    }

    // Creates the event listener on first use, with no run loop and zero intervals, then adds the
    // event type. An ASSERT in this void helper ends only the helper, not the calling test.
    void listenForEvent(const AudioUnitEvent& event)
    {
        if (eventListener == nullptr)
        {
            ASSERT_EQ(AUEventListenerCreate(listenToEvents, nullptr, nullptr, nullptr, 0.0f, 0.0f, &eventListener), 0);
        }
        ASSERT_EQ(AUEventListenerAddEventType(eventListener, nullptr, &event), 0);
    }

    // A property-change event for one unit, property, scope and element, for listenForEvent to
    // register.
    static AudioUnitEvent propertyEvent(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element)
    {
        AudioUnitEvent event{};
        event.mEventType = d1platform::eventType::propertyChange;
        event.mArgument.mProperty = {unit, id, scope, element};
        return event;
    }

    std::unique_ptr<TandemComponent> component;
    AUEventListenerRef eventListener = nullptr;
    // Their addresses are the listener refCons, and each listener records the Tag's name, 'A', 'B'
    // or 'C'.
    Tag a{'A'}, b{'B'}, c{'C'};
};

// ---- The property table

struct TableCase
{
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus status;
    // The expected size when status is 0; checkTable expects 0 for any other status.
    UInt32 size;
    bool writable;
};

// Starts size and writable at values no answer gives (12345 and 7), so a refusal must clear both
// and a success must set both; writable is compared only as zero or not.
void checkTable(TandemComponent& component, const std::vector<TableCase>& cases)
{
    for (const TableCase& c : cases)
    {
        SCOPED_TRACE("property " + std::to_string(c.id) + " scope " + std::to_string(c.scope) + " element "
                     + std::to_string(c.element));
        UInt32 size = 12345;
        Boolean writable = 7;
        const OSStatus status = statusOf([&] { component.getPropertyInfoChecked(c.id, c.scope, c.element, &size, &writable); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(size, c.status == 0 ? c.size : 0u);
        EXPECT_EQ(writable != 0, c.status == 0 && c.writable);
    }
}

TEST_F(TandemComponentPropertiesTest, PropertyTableOfAPlainEffect)
{
    build(); // 2 in, 2 out, 3 parameters, 2 programs; no tail, bypass, extensions or editor
    // Each row gives property, scope, element, expected status, size and writability. A scope the
    // property lacks gives -10866, an element past the scope's count gives -10877, and a property
    // the effect does not offer gives -10879. Parameter info for element 3 here gives -10877,
    // because the plain effect has only 3 parameters.
    checkTable(*component, {
                               {0, global, 0, 0, 8, true},
                               {0, input, 0, -10866, 0, false},
                               {0, global, 1, -10877, 0, false},
                               {1, input, 0, 0, 16, true},
                               {1, global, 0, -10866, 0, false},
                               {1, input, 1, -10877, 0, false},
                               {2, global, 0, 0, 8, true},
                               {2, input, 0, 0, 8, true},
                               {2, output, 0, 0, 8, true},
                               {2, output, 1, -10877, 0, false},
                               {2, 3, 0, -10866, 0, false},
                               {3, global, 0, 0, 12, false},
                               {3, input, 0, 0, 0, false},
                               {4, global, 2, 0, 104, false},
                               {4, global, 3, -10877, 0, false},
                               {4, input, 0, -10866, 0, false},
                               {8, input, 0, 0, 40, true},
                               {8, output, 0, 0, 40, true},
                               {8, input, 1, -10877, 0, false},
                               {11, input, 9, 0, 4, false},
                               {11, global, 0, 0, 4, false},
                               {12, global, 0, 0, 8, false},
                               {13, global, 0, 0, 4, false},
                               {14, global, 0, 0, 4, true},
                               {14, output, 0, -10866, 0, false},
                               {16, global, 0, -10878, 0, false}, // no value names
                               {20, global, 0, -10879, 0, false}, // no tail
                               {21, global, 0, -10879, 0, false}, // no bypass
                               {22, global, 0, 0, 4, false},
                               {23, input, 0, 0, 16, true},
                               {23, output, 0, -10866, 0, false},
                               {24, global, 0, 0, 8, false},
                               {27, global, 0, 0, 40, true},
                               {28, global, 0, 0, 16, true},
                               {36, global, 0, 0, 16, true},
                               {30, input, 0, -10879, 0, false}, // no bus names
                               {31, global, 0, -10879, 0, false}, // no editor
                               {33, global, 0, -10879, 0, false}, // no extensions
                               {38, global, 0, -10879, 0, false},
                               {1000, global, 0, 0, 4, false},
                               {1000, global, 5, -10877, 0, false},
                               {6, global, 0, -10879, 0, false},
                               {7, global, 0, -10879, 0, false},
                               {29, global, 0, -10879, 0, false},
                               {1009, global, 0, -10879, 0, false},
                               {4001, global, 0, -10879, 0, false},
                           });
}

// Tail, bypass and the extensions turn -10879 rows of the plain table into readable or writable
// ones. With mono I/O allowed, property 13 lists four channel pairs (16 bytes) instead of one, and
// the list parameter 2 gets an 8-byte array of value names.
TEST_F(TandemComponentPropertiesTest, PropertiesTheEffectMustOffer)
{
    settings.tailSize = 4410;
    settings.bypassAnswer = 1;
    settings.tandemExtensions = true;
    settings.numParams = 4;
    build({true, false, false, ownMapping});
    // Parameter 3 exists in the effect but not in ownMapping, so its info is refused with -10878
    // rather than the -10877 of an index past the effect's count.
    checkTable(*component, {
                               {3, global, 0, 0, 12, false},
                               {4, global, 3, -10878, 0, false}, // an effect parameter the mapping leaves out
                               {13, global, 0, 0, 16, false},
                               {16, global, 2, 0, 8, false},
                               {16, global, 1, -10878, 0, false},
                               {20, global, 0, 0, 8, false},
                               {21, global, 0, 0, 4, true},
                               {33, global, 0, 0, 24, false},
                               {38, global, 0, 0, 24, false},
                           });
}

// Runs twice, with no input pins and then with no output pins; the empty direction still answers
// its element count but has no element 0.
TEST_F(TandemComponentPropertiesTest, ElementsOfADirectionWithoutPins)
{
    for (const bool withoutInputs : {true, false})
    {
        SCOPED_TRACE(withoutInputs ? "no inputs" : "no outputs");
        settings.numInputs = withoutInputs ? 0 : 2;
        settings.numOutputs = withoutInputs ? 2 : 0;
        build();
        const AudioUnitScope empty = withoutInputs ? input : output;
        checkTable(*component, {
                                   {8, empty, 0, -10877, 0, false},
                                   {2, empty, 0, -10877, 0, false},
                                   {11, empty, 0, 0, 4, false},
                                   {2, global, 0, 0, 8, true}, // the global scope keeps its one element
                                   {14, global, 0, 0, 4, true},
                                   {14, global, 1, -10877, 0, false},
                               });
        // Starts at 7 so a read that left the value untouched would fail the check below.
        UInt32 count = 7;
        EXPECT_EQ(get(11, empty, 0, count), 0);
        EXPECT_EQ(count, 0u);
    }
}

// Checks that every read and write obeys the sizes and writability that the property table
// reports.
TEST_F(TandemComponentPropertiesTest, ReadsAndWritesKeepToTheTable)
{
    build();
    UInt32 size = 100;
    char buffer[64] = {};
    // Write-only and read-only properties.
    EXPECT_EQ(statusOf([&] { component->getProperty(23, input, 0, buffer, size); }), -10879);
    EXPECT_EQ(set(12, global, 0, 0.5), -10879);
    // Without data the size is the least a buffer must hold; a smaller one is refused.
    const std::pair<AudioUnitPropertyID, UInt32> minimums[] = {{28, 4}, {36, 4}, {27, 0}, {2, 8}, {8, 40}, {3, 12}};
    for (const auto& [id, minimum] : minimums)
    {
        size = 100;
        EXPECT_EQ(statusOf([&] { component->getProperty(id, global, 0, nullptr, size); }), 0) << id;
        EXPECT_EQ(size, minimum) << id;
    }
    size = 7;
    // A 7-byte buffer is one byte short of the 8-byte double that the sample rate needs.
    EXPECT_EQ(statusOf([&] { component->getProperty(2, global, 0, buffer, size); }), -10851);
    // 3 bytes are too few for the UInt32 frame count; a null pointer with a full size is refused
    // on its own with -50.
    EXPECT_EQ(statusOf([&] { component->setProperty(14, global, 0, buffer, 3); }), -10851);
    EXPECT_EQ(statusOf([&] { component->setProperty(14, global, 0, nullptr, 4); }), -50);

    // Simple answers.
    UInt32 count = 99;
    // The stub's two input pins form one stereo input bus, so the input element count reads 1.
    EXPECT_EQ(get(11, input, 0, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(get(11, global, 0, count), 0);
    EXPECT_EQ(count, 0u);
    // Property 22 reads 0 because nothing has been rendered yet.
    EXPECT_EQ(get(22, global, 0, count), 0);
    EXPECT_EQ(count, 0u);
    AUChannelInfo channels{};
    EXPECT_EQ(get(13, global, 0, channels), 0);
    EXPECT_EQ(channels.inChannels, 2);
    EXPECT_EQ(channels.outChannels, 2);
    AudioUnitParameterID list[3] = {};
    EXPECT_EQ(get(3, global, 0, list), 0);
    // Packs the three IDs into one number so a single check proves the list is 0, 1, 2 in that
    // order: 0 + 1 × 10 + 2 × 100 = 210.
    EXPECT_EQ(list[0] + list[1] * 10 + list[2] * 100, 210u);
}

TEST_F(TandemComponentPropertiesTest, BusNamesFromThePinLabels)
{
    settings.pinLabels = true;
    settings.numInputs = 4;
    build();
    // With pin labels on, even pins are stereo, so four input pins make two input buses and two
    // output pins one bus; each name is one 8-byte CFStringRef.
    checkTable(*component, {
                               {30, input, 0, 0, 8, false},
                               {30, input, 1, 0, 8, false},
                               {30, input, 2, -10877, 0, false},
                               {30, output, 0, 0, 8, false},
                               {30, global, 0, -10866, 0, false},
                           });
    // A bus takes the label of its first pin: input bus 1 starts at pin 2, hence "In 2"; the third
    // entry reads output bus 0.
    const std::pair<AudioUnitScope, const char*> names[] = {{input, "In 0"}, {input, "In 2"}, {output, "Out 0"}};
    for (AudioUnitElement bus = 0; bus < 3; ++bus)
    {
        CFStringRef name = nullptr;
        // Loop index 2 stands for output element 0, since the output scope has only one bus.
        ASSERT_EQ(get(30, names[bus].first, bus == 2 ? 0 : bus, name), 0);
        EXPECT_EQ(textOf(name), names[bus].second);
        CFRelease(name); // retained for the caller
    }
}

TEST_F(TandemComponentPropertiesTest, AnEditorIsOfferedAsAView)
{
    settings.flags = 0x10 | effFlagsHasEditor;
    build();
    // Only the effect's has-editor flag makes property 31 exist; its value is one bundle URL and
    // one class name, 16 bytes.
    checkTable(*component, {{31, global, 0, 0, 16, false}, {31, input, 0, -10866, 0, false}});
    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(get(31, global, 0, view), 0);
    ASSERT_NE(view.mCocoaAUViewBundleLocation, nullptr);
    ASSERT_NE(view.mCocoaAUViewClass[0], nullptr);
    EXPECT_EQ(CFGetTypeID(view.mCocoaAUViewBundleLocation), CFURLGetTypeID());
    // rfind from position 0 only tests a prefix: the class name must start with TandemViewFactory,
    // whatever follows it.
    EXPECT_EQ(textOf(static_cast<CFStringRef>(view.mCocoaAUViewClass[0])).rfind("TandemViewFactory", 0), 0u);
    // Both are the caller's.
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);
}

// ---- Listeners

TEST_F(TandemComponentPropertiesTest, ListenersHearTheirPropertyInRegistrationOrder)
{
    build();
    component->addPropertyListener(2, listen, &a);
    component->addPropertyListener(8, listen, &b);
    component->addPropertyListener(2, listen, &c);
    // A global rate change moves both buses, so listeners hear the input bus and then the output
    // bus. For each bus the stream format (8) is reported before the rate (2), and listeners on
    // one property run in registration order.
    ASSERT_EQ(set(2, global, 0, 48000.0), 0);
    const std::vector<Heard> expected = {
        {'B', 8, input, 0, nullptr},  {'A', 2, input, 0, nullptr},  {'C', 2, input, 0, nullptr},
        {'B', 8, output, 0, nullptr}, {'A', 2, output, 0, nullptr}, {'C', 2, output, 0, nullptr},
    };
    EXPECT_EQ(heard, expected);
    // Only the first entry's unit is checked: listeners receive the handle the component was made
    // with.
    EXPECT_EQ(heard.at(0).unit, handle);

    // The same rate again changes nothing and tells no one.
    heard.clear();
    ASSERT_EQ(set(2, global, 0, 48000.0), 0);
    EXPECT_TRUE(heard.empty());

    // Removal by callback takes every registration of it for that property; with
    // user data only the matching one.
    component->removePropertyListenerWithUserData(2, listen, &c);
    // Setting the input rate moves the output bus too, so A and B each hear two changes, 4 entries
    // in all.
    ASSERT_EQ(set(2, input, 0, 44100.0), 0);
    EXPECT_EQ(heard.size(), 4u);
    heard.clear();
    component->removePropertyListener(8, listen);
    ASSERT_EQ(set(2, input, 0, 96000.0), 0);
    // With B's registrations on property 8 gone, only A remains and hears both buses.
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 2, input, 0, nullptr}, {'A', 2, output, 0, nullptr}}));
}

// The component that removeSelf edits, kept in a global because a listener callback receives only
// its refCon.
TandemComponent* selfRemoving = nullptr;

// Records the call, then removes every registration of itself for that property from inside the
// notification.
void removeSelf(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    listen(refCon, unit, id, scope, element);
    selfRemoving->removePropertyListener(id, removeSelf);
}

TEST_F(TandemComponentPropertiesTest, AListenerMayRemoveItselfWhileCalled)
{
    build();
    selfRemoving = component.get();
    component->addPropertyListener(14, listen, &a);
    component->addPropertyListener(14, removeSelf, &b);
    component->addPropertyListener(14, listen, &c);
    // The first set reaches A, B and C; B removes itself there, so the second set reaches only A
    // and C. Removing a listener in the middle of the walk must neither skip C nor call B again.
    ASSERT_EQ(set(14, global, 0, UInt32{512}), 0);
    ASSERT_EQ(set(14, global, 0, UInt32{256}), 0);
    const std::vector<Heard> expected = {{'A', 14, global, 0, nullptr},
                                         {'B', 14, global, 0, nullptr},
                                         {'C', 14, global, 0, nullptr},
                                         {'A', 14, global, 0, nullptr},
                                         {'C', 14, global, 0, nullptr}};
    EXPECT_EQ(heard, expected);
}

TEST_F(TandemComponentPropertiesTest, ListenerTableLimitsAndNullCallbacks)
{
    build();
    // Fills the table to its limit with distinct Tag addresses on one property, so the next add is
    // refused with -108.
    std::vector<Tag> tags(TandemComponent::maxPropertyListeners, Tag{'x'});
    for (Tag& tag : tags)
        component->addPropertyListener(27, listen, &tag);
    EXPECT_EQ(statusOf([&] { component->addPropertyListener(27, listen, &a); }), -108);
    // Removing by callback frees all those slots at once; a null callback is still refused with
    // -50, and the add after it succeeds.
    component->removePropertyListener(27, listen);
    EXPECT_EQ(statusOf([&] { component->addPropertyListener(27, nullptr, &a); }), -50);
    EXPECT_EQ(statusOf([&] { component->addPropertyListener(27, listen, &a); }), 0);
}

TEST_F(TandemComponentPropertiesTest, WithoutAnyListenerAChangeIsPostedAsAnEvent)
{
    build();
    // The event is registered for the maximum-frames property (14) in the global scope of this
    // unit.
    listenForEvent(propertyEvent(handle, 14, global, 0));
    ASSERT_EQ(set(14, global, 0, UInt32{1024}), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mEventType, d1platform::eventType::propertyChange);
    EXPECT_EQ(events[0].mArgument.mProperty.mAudioUnit, handle);
    EXPECT_EQ(events[0].mArgument.mProperty.mPropertyID, 14u);

    // One listener anywhere, even on another property, replaces the event.
    events.clear();
    component->addPropertyListener(27, listen, &a);
    ASSERT_EQ(set(14, global, 0, UInt32{2048}), 0);
    EXPECT_TRUE(events.empty());
    // The listener on property 27 hears nothing, because only property 14 changed.
    EXPECT_TRUE(heard.empty());
}

// ---- Rates, formats and frame counts

TEST_F(TandemComponentPropertiesTest, UnusableSampleRatesChangeNothing)
{
    build();
    component->addPropertyListener(2, listen, &a);
    // Zero, negative, infinite and NaN rates, and 1e300 and 1e-300 at the extremes, are each
    // refused, both as a sample rate (-10851) and inside a stream format (-10868).
    const double rates[] = {0.0, -44100.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1e300, 1e-300};
    for (double rate : rates)
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(set(2, global, 0, rate), -10851);
        EXPECT_EQ(set(8, input, 0, floatFormat(rate, 2)), -10868);
    }
    // The rate stays at its starting 44100, no listener ran, and the stub never received
    // effSetSampleRate.
    double now = 0.0;
    EXPECT_EQ(get(2, output, 0, now), 0);
    EXPECT_EQ(now, 44100.0);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(stub.received(effSetSampleRate));

    // A format set on the output bus carries its rate to the whole unit and on to the effect.
    ASSERT_EQ(set(8, output, 0, floatFormat(48000.0, 2)), 0);
    EXPECT_EQ(component->getSampleRate(), 48000.0);
    EXPECT_TRUE(stub.received(effSetSampleRate, 48000.0f));
}

TEST_F(TandemComponentPropertiesTest, StreamFormatsOfStereoBuses)
{
    struct Case
    {
        bool canDoMonoIO;
        AudioStreamBasicDescription format;
        OSStatus status;
        UInt32 channelsAfter;
    };
    AudioStreamBasicDescription interleaved = floatFormat(44100.0, 2), integer = floatFormat(44100.0, 2),
                                otherFormat = floatFormat(44100.0, 2), wide = floatFormat(44100.0, 2);
    // 0x9 is float and packed without the non-interleaved flag; the formats that are accepted read
    // back as 0x29, which adds that flag.
    interleaved.mFormatFlags = 0x9;
    integer.mBitsPerChannel = 16;
    otherFormat.mFormatID = 0x61616320; // 'aac '
    // 8 bytes per frame does not match one 4-byte float per channel in a non-interleaved buffer.
    wide.mBytesPerFrame = 8;
    // Mono is accepted only when the bundle allows mono I/O; three or zero channels are refused
    // either way, and each refused case leaves the bus at 2 channels.
    const Case cases[] = {
        {false, floatFormat(44100.0, 2), 0, 2},     {false, floatFormat(44100.0, 1), -10868, 2},
        {true, floatFormat(44100.0, 1), 0, 1},      {true, floatFormat(44100.0, 3), -10868, 2},
        {true, floatFormat(44100.0, 0), -10868, 2}, {false, interleaved, -10868, 2},
        {false, integer, -10868, 2},                {false, otherFormat, -10868, 2},
        {false, wide, -10868, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.canDoMonoIO) + " channels " + std::to_string(c.format.mChannelsPerFrame));
        // Only the first bundle option, canDoMonoIO, is given; the others keep their defaults.
        build({c.canDoMonoIO});
        for (AudioUnitScope scope : {input, output})
        {
            EXPECT_EQ(set(8, scope, 0, c.format), c.status);
            AudioStreamBasicDescription now{};
            ASSERT_EQ(get(8, scope, 0, now), 0);
            EXPECT_EQ(now.mChannelsPerFrame, c.channelsAfter);
            EXPECT_EQ(now.mFormatFlags, 0x29u);
        }
        // A mono bus goes back to stereo.
        EXPECT_EQ(set(8, input, 0, floatFormat(44100.0, 2)), 0);
    }
}

TEST_F(TandemComponentPropertiesTest, MaximumFramesPerSlice)
{
    build();
    component->addPropertyListener(14, listen, &a);
    // Setting 512 tells the listener once and passes the block size to the effect; 0 frames is
    // then refused.
    EXPECT_EQ(set(14, global, 0, UInt32{512}), 0);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(stub.received(effSetBlockSize));
    EXPECT_EQ(set(14, global, 0, UInt32{0}), -10851);

    // Rendering uses the buffers while initialised: no new ones then.
    component->initialize();
    // While initialised, 1024 is refused with -10849 but the current 512 is accepted; that
    // unchanged value tells no one, so heard still holds one entry afterwards.
    EXPECT_EQ(set(14, global, 0, UInt32{1024}), -10849);
    EXPECT_EQ(set(14, global, 0, UInt32{512}), 0);
    component->uninitialize();
    UInt32 frames = 0;
    EXPECT_EQ(get(14, global, 0, frames), 0);
    EXPECT_EQ(frames, 512u);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(TandemComponentPropertiesTest, LatencyAndTailFollowTheSampleRate)
{
    settings.initialDelay = 441;
    settings.tailSize = 4410;
    build();
    double seconds = 0.0;
    EXPECT_EQ(get(12, global, 0, seconds), 0);
    // 441 frames of initial delay at 44100 Hz is 441 / 44100 = 0.01 s.
    EXPECT_DOUBLE_EQ(seconds, 0.01);
    component->addPropertyListener(12, listen, &a);
    component->addPropertyListener(20, listen, &b);
    // Doubling the rate to 88200 changes both latency and tail, so both listeners hear; the tail
    // of 4410 frames then reads 4410 / 88200 = 0.05 s.
    ASSERT_EQ(set(2, global, 0, 88200.0), 0);
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 12, global, 0, nullptr}, {'B', 20, global, 0, nullptr}}));
    EXPECT_EQ(get(20, global, 0, seconds), 0);
    EXPECT_DOUBLE_EQ(seconds, 0.05);
}

TEST_F(TandemComponentPropertiesTest, RenderInputsReplaceEachOther)
{
    build();
    component->addPropertyListener(1, listen, &a);
    component->addPropertyListener(23, listen, &b);
    const AURenderCallbackStruct callback = {silentInput, &c};
    // A second set with the same callback and refCon tells listeners nothing, so only one entry is
    // heard.
    EXPECT_EQ(set(23, input, 0, callback), 0);
    EXPECT_EQ(set(23, input, 0, callback), 0); // unchanged: no news
    EXPECT_EQ(heard, (std::vector<Heard>{{'B', 23, input, 0, nullptr}}));

    // A connection must name the bus it is set on; one from a source that cannot be
    // asked for its format is refused with the source's answer, changing nothing.
    heard.clear();
    int notAUnit = 0;
    EXPECT_EQ(set(1, input, 0, AudioUnitConnection{nullptr, 0, 1}), -10851);
    EXPECT_EQ(set(1, input, 0, AudioUnitConnection{reinterpret_cast<AudioUnit>(&notAUnit), 0, 0}), -50);
    EXPECT_TRUE(heard.empty());

    // Setting no connection still replaces the callback.
    EXPECT_EQ(set(1, input, 0, AudioUnitConnection{nullptr, 0, 0}), 0);
    EXPECT_EQ(heard, (std::vector<Heard>{{'B', 23, input, 0, nullptr}}));
    Boolean writable = 0;
    UInt32 size = 0;
    // With no source connected, the input format is writable again.
    component->getPropertyInfoChecked(8, input, 0, &size, &writable);
    EXPECT_TRUE(writable);
}

TEST_F(TandemComponentPropertiesTest, AConnectedInputTakesItsSourcesFormat)
{
    // The source: the chorus as a host instantiates it from a copy of its bundle.
    const std::string sourceFolder = root + "/Wavendrift.vst";
    // The chorus bundle is copied and registered so that a real AU instance can serve as the
    // source.
    ASSERT_EQ(tandemtest::copyChorusBundle(sourceFolder), 0);
    ASSERT_EQ(D1AudioComponentRegisterBundle(sourceFolder.c_str(), nullptr), 0);
    const AudioComponent found = auhost::newestComponent(auhost::wavendrift); // this test's copy
    ASSERT_NE(found, nullptr);
    AudioComponentInstance source = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(found, &source), 0);
    const AudioStreamBasicDescription sourceFormat = floatFormat(48000.0, 2);
    // The source's output format is the one the connected input bus must take.
    ASSERT_EQ(AudioUnitSetProperty(source, 8, output, 0, &sourceFormat, sizeof(sourceFormat)), 0);

    build();
    component->addPropertyListener(1, listen, &a);
    component->addPropertyListener(23, listen, &b);
    EXPECT_EQ(set(23, input, 0, AURenderCallbackStruct{silentInput, nullptr}), 0);
    heard.clear();
    EXPECT_EQ(set(1, input, 0, AudioUnitConnection{source, 0, 0}), 0);
    // Making the connection tells both the connection and callback listeners, and the unit takes
    // the source's 48000 Hz rate.
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 1, input, 0, nullptr}, {'B', 23, input, 0, nullptr}}));
    EXPECT_EQ(component->getSampleRate(), 48000.0);
    // The source decides this bus's format now.
    UInt32 size = 0;
    Boolean writable = 1;
    component->getPropertyInfoChecked(8, input, 0, &size, &writable);
    EXPECT_FALSE(writable);
    // The input bus's format and rate now belong to the source and are refused with -10879, while
    // the output rate can still be set.
    EXPECT_EQ(set(8, input, 0, floatFormat(44100.0, 2)), -10879);
    EXPECT_EQ(set(2, input, 0, 44100.0), -10879);
    EXPECT_EQ(set(2, output, 0, 44100.0), 0);

    // A render callback replaces the connection.
    heard.clear();
    EXPECT_EQ(set(23, input, 0, AURenderCallbackStruct{silentInput, nullptr}), 0);
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 1, input, 0, nullptr}, {'B', 23, input, 0, nullptr}}));
    component->getPropertyInfoChecked(8, input, 0, &size, &writable);
    EXPECT_TRUE(writable);
    // The source is disposed only after the connection has been replaced by the callback above.
    EXPECT_EQ(AudioComponentInstanceDispose(source), 0);
}

// ---- Host callbacks, bypass

TEST_F(TandemComponentPropertiesTest, HostCallbacksAreStoredAndReadBack)
{
    build();
    component->addPropertyListener(27, listen, &a);
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = &a;
    callbacks.beatAndTempoProc = beatAndTempo;
    // The second, identical set tells no one, so heard holds a single entry.
    EXPECT_EQ(set(27, global, 0, callbacks), 0);
    EXPECT_EQ(set(27, global, 0, callbacks), 0);
    EXPECT_EQ(heard.size(), 1u);

    // A short read gets what fits; a short write clears the rest.
    void* firstTwo[2] = {};
    UInt32 size = sizeof(firstTwo);
    EXPECT_EQ(statusOf([&] { component->getProperty(27, global, 0, firstTwo, size); }), 0);
    // A 16-byte read gets the first two pointer fields, and the size comes back as 16.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(firstTwo[0], &a);
    // The 8-byte write keeps hostUserData and clears beatAndTempoProc, a change that the listener
    // hears.
    EXPECT_EQ(statusOf([&] { component->setProperty(27, global, 0, &callbacks, 8); }), 0);
    HostCallbackInfo now{};
    EXPECT_EQ(get(27, global, 0, now), 0);
    EXPECT_EQ(now.hostUserData, &a);
    EXPECT_EQ(now.beatAndTempoProc, nullptr);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(TandemComponentPropertiesTest, BypassFollowsTheEffect)
{
    settings.bypassAnswer = 1;
    build();
    UInt32 value = 7;
    EXPECT_EQ(set(21, global, 0, UInt32{1}), 0);
    EXPECT_EQ(get(21, global, 0, value), 0);
    EXPECT_EQ(value, 1u);
    // An effect that refuses leaves the unit as it was, and the host learns of it.
    settings.bypassAnswer = 0;
    // configure resets the stub and changes its answers without a new component, so the unit still
    // has bypass on.
    stub.configure(&settings);
    EXPECT_EQ(set(21, global, 0, UInt32{0}), -10851);
    EXPECT_EQ(get(21, global, 0, value), 0);
    EXPECT_EQ(value, 1u);
}

// ---- Presets

TEST_F(TandemComponentPropertiesTest, FactoryAndUserPresets)
{
    build();
    // The stub's two programs become the two factory presets.
    ASSERT_EQ(component->getFactoryPresets().getCount(), 2);
    CFArrayRef presets = nullptr;
    ASSERT_EQ(get(24, global, 0, presets), 0);
    ASSERT_EQ(CFArrayGetCount(presets), 2);
    EXPECT_EQ(static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 1))->presetNumber, 1);
    CFRelease(presets); // retained for the caller
    component->addPropertyListener(28, listen, &a);
    component->addPropertyListener(36, listen, &b);
    // Kept for comparison: after loading preset 1, these values are expected in whatever program
    // is current.
    const float program1[3] = {stub.value(1, 0), stub.value(1, 1), stub.value(1, 2)};

    // A factory preset given as a whole record loads its program into the current one.
    EXPECT_EQ(set(28, global, 0, AUPreset{1, nullptr}), 0);
    // A preset change tells the current-preset (28) and present-preset (36) listeners, in that
    // order.
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 28, global, 0, nullptr}, {'B', 36, global, 0, nullptr}}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stub.value(stub.currentProgram(), i), program1[i]) << i;
    SInt32 number = -5;
    UInt32 size = 4;
    // A 4-byte buffer reads the preset number alone, and the size stays 4.
    EXPECT_EQ(statusOf([&] { component->getProperty(28, global, 0, &number, size); }), 0);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(size, 4u);
    AUPreset preset{};
    EXPECT_EQ(get(36, global, 0, preset), 0);
    EXPECT_EQ(preset.presetNumber, 1);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(preset.presetName)), "Program 1");
    CFRelease(preset.presetName); // PresentPreset's name is the caller's

    // Past the factory presets, and a 4-byte number alone.
    heard.clear();
    // Preset 2 is past the two factory presets and is refused; a plain number 0 selects preset 0,
    // which both listeners hear.
    EXPECT_EQ(set(36, global, 0, SInt32{2}), -10851);
    EXPECT_EQ(set(36, global, 0, SInt32{0}), 0);
    EXPECT_EQ(component->getCurrentPresetNumber(), 0);
    EXPECT_EQ(heard.size(), 2u);

    // A user preset with a name renames the effect's program.
    heard.clear();
    // The name has 30 characters; the effect's program name keeps the first 24.
    CFStringRef name = CFStringCreateWithCString(nullptr, "A name longer than twenty-four", kCFStringEncodingUTF8);
    EXPECT_EQ(set(28, global, 0, AUPreset{-1, name}), 0);
    CFRelease(name);
    EXPECT_STREQ(stub.programName(stub.currentProgram()), "A name longer than twent");
    // -1 marks a user preset rather than a factory one.
    EXPECT_EQ(component->getCurrentPresetNumber(), -1);
    EXPECT_EQ(textOf(component->getCurrentPresetName()), "A name longer than twent");
    EXPECT_EQ(heard.size(), 2u);
    // Nothing new: nobody is told.
    heard.clear();
    EXPECT_EQ(set(28, global, 0, SInt32{-1}), 0);
    EXPECT_TRUE(heard.empty());
    // A string name is accepted, while a boolean in the name field is refused with -10851.
    EXPECT_EQ(set(28, global, 0, AUPreset{-1, CFSTR("x")}), 0);
    EXPECT_EQ(set(28, global, 0, AUPreset{-1, kCFBooleanTrue}), -10851);
}

// Returns a mutable copy the caller must release; every preset passed here comes from the
// class-info property.
CFMutableDictionaryRef copyOf(CFPropertyListRef preset)
{
    return CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(preset));
}

// Stores a 32-bit number under the key, replacing any value there; the dictionary holds its own
// reference, so the local one is released.
void setNumber(CFMutableDictionaryRef dictionary, const char* key, SInt32 value)
{
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, D1CFStringMakeConstant(key), number);
    CFRelease(number);
}

TEST_F(TandemComponentPropertiesTest, ClassInfoRoundTrip)
{
    struct Case
    {
        bool presetIsFXB;
        bool updateNameOnLoad;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}})
    {
        SCOPED_TRACE(std::to_string(c.presetIsFXB) + std::to_string(c.updateNameOnLoad));
        // FXB presets and renaming on load are set as the case says; mono I/O stays off.
        build({false, c.presetIsFXB, c.updateNameOnLoad});
        CFPropertyListRef saved = nullptr;
        ASSERT_EQ(get(0, global, 0, saved), 0);
        ASSERT_NE(saved, nullptr);
        // The state read before the parameters change is what loading must restore.
        const auto before = effectState();
        CFMutableDictionaryRef renamed = copyOf(saved);
        // The saved name is changed so that the renaming case can see whether loading renames the
        // program.
        CFDictionarySetValue(renamed, CFSTR("name"), CFSTR("Stored"));

        for (AudioUnitParameterID id = 0; id < 3; ++id)
            ASSERT_EQ(setParameter(id, 0.125f), 0);
        component->addPropertyListener(28, listen, &a);
        component->addPropertyListener(36, listen, &b);
        const CFPropertyListRef value = renamed;
        EXPECT_EQ(set(0, global, 0, value), 0);
        EXPECT_EQ(heard, (std::vector<Heard>{{'A', 28, global, 0, nullptr}, {'B', 36, global, 0, nullptr}}));
        auto after = effectState();
        if (c.updateNameOnLoad)
        {
            EXPECT_STREQ(stub.programName(0), "Stored");
            // The rename is the only expected difference, so it is undone in the snapshot and
            // everything else must match.
            after.front().replace(0, std::strlen("Stored"), "Program 0");
        }
        EXPECT_EQ(after, before);
        // A loaded class info counts as a user preset, -1.
        EXPECT_EQ(component->getCurrentPresetNumber(), -1);
        CFRelease(renamed);
        CFRelease(saved);
        heard.clear();
    }
}

TEST_F(TandemComponentPropertiesTest, ClassInfoChoosesItsProgram)
{
    build();
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(get(0, global, 0, saved), 0);
    SInt32 program = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved),
                                                                   CFSTR("ProgramNumber"))),
                     kCFNumberSInt32Type, &program);
    // A fresh component saves program 0 as its program number.
    EXPECT_EQ(program, 0);
    // Program 1 exists and is selected; 7 and -3 lie outside the stub's two programs, and the load
    // then selects program 0.
    const std::pair<SInt32, std::int32_t> requests[] = {{1, 1}, {7, 0}, {-3, 0}};
    for (const auto& [requested, selected] : requests)
    {
        CFMutableDictionaryRef preset = copyOf(saved);
        setNumber(preset, "ProgramNumber", requested);
        const CFPropertyListRef value = preset;
        EXPECT_EQ(set(0, global, 0, value), 0) << requested;
        EXPECT_EQ(stub.currentProgram(), selected) << requested;
        CFRelease(preset);
    }
    // The program named in the state received the state's values.
    EXPECT_EQ(stub.value(1, 0), 0.0f);
    CFRelease(saved);
}

TEST_F(TandemComponentPropertiesTest, CorruptedClassInfoLeavesEverythingAsItWas)
{
    build();
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(get(0, global, 0, saved), 0);
    const CFDataRef good = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved), CFSTR("vstdata")));
    // An FXP cut after its first parameter, its size field saying so: the header
    // passes, the name and the first value load, then the data ends.
    std::vector<UInt8> cut(CFDataGetBytePtr(good), CFDataGetBytePtr(good) + 60);
    // Byte 7 is the low byte of the big-endian size that follows the 4-byte magic: 52 = 60 − 8, so
    // the header agrees with the cut length.
    cut[7] = 52;
    std::vector<UInt8> foreign(CFDataGetBytePtr(good), CFDataGetBytePtr(good) + CFDataGetLength(good));
    foreign[16] ^= 0x55; // another effect's ID
    // Values the state would load, so that any partial load shows.
    for (AudioUnitParameterID id = 0; id < 3; ++id)
        ASSERT_EQ(setParameter(id, 0.875f), 0);
    // The name differs from the saved one too, so a load that renamed the program would show in
    // the snapshot.
    stub.setProgramName(0, "Before");
    const auto before = effectState();
    component->addPropertyListener(28, listen, &a);

    struct Case
    {
        const char* what;
        std::function<CFPropertyListRef()> make; // a new reference, or null
    };
    // The first two cases fail on the value's type; the rest lack or mistype a field or carry
    // foreign or short data. The two cases aimed at another program also check that the current
    // program is not switched before the refusal.
    const std::vector<Case> cases = {
        {"null reference", [] { return nullptr; }},
        {"not a dictionary", [] { return CFRetain(CFSTR("preset")); }},
        {"no vstdata, for another program",
         [&] {
             auto d = copyOf(saved);
             CFDictionaryRemoveValue(d, CFSTR("vstdata"));
             setNumber(d, "ProgramNumber", 1);
             return d;
         }},
        {"no name", [&] { auto d = copyOf(saved); CFDictionaryRemoveValue(d, CFSTR("name")); return d; }},
        {"no version", [&] { auto d = copyOf(saved); CFDictionaryRemoveValue(d, CFSTR("version")); return d; }},
        {"version 2", [&] { auto d = copyOf(saved); setNumber(d, "version", 2); return d; }},
        {"another subtype", [&] { auto d = copyOf(saved); setNumber(d, "subtype", 0x41424344); return d; }},
        {"name not a string",
         [&] { auto d = copyOf(saved); setNumber(d, "name", 3); return d; }},
        {"program number not a number",
         [&] { auto d = copyOf(saved); CFDictionarySetValue(d, CFSTR("ProgramNumber"), CFSTR("1")); return d; }},
        {"vstdata not data",
         [&] { auto d = copyOf(saved); CFDictionarySetValue(d, CFSTR("vstdata"), CFSTR("FxCk")); return d; }},
        {"another effect's data",
         [&] {
             auto d = copyOf(saved);
             CFDataRef data = CFDataCreate(nullptr, foreign.data(), static_cast<CFIndex>(foreign.size()));
             CFDictionarySetValue(d, CFSTR("vstdata"), data);
             CFRelease(data);
             return d;
         }},
        {"data ending inside the values, for another program",
         [&] {
             auto d = copyOf(saved);
             CFDataRef data = CFDataCreate(nullptr, cut.data(), static_cast<CFIndex>(cut.size()));
             CFDictionarySetValue(d, CFSTR("vstdata"), data);
             CFRelease(data);
             setNumber(d, "ProgramNumber", 1);
             return d;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CFPropertyListRef preset = c.make();
        // Each case is refused with -10851 and leaves every program, name and the current program
        // as they were.
        EXPECT_EQ(set(0, global, 0, preset), -10851);
        EXPECT_EQ(effectState(), before);
        if (preset != nullptr)
            CFRelease(preset);
    }
    // No preset listener ran across all the refusals.
    EXPECT_TRUE(heard.empty());
    CFRelease(saved);
}

// ---- Parameters

TEST_F(TandemComponentPropertiesTest, ParameterValuesAreScaledAndKeptInRange)
{
    settings.numParams = 4;
    build({false, false, false, ownMapping});
    struct Case
    {
        AudioUnitParameterID id;
        float auValue;
        float vstValue;
    };
    // Parameter 0 maps −10..10 onto 0..1: 5 gives (5 + 10) / 20 = 0.75, and values past either
    // end, −1e30 and infinity included, are clamped. Parameter 1 (0..4, indexed) gives 3 / 4 =
    // 0.75, and parameter 2's three names give 1 / 2 = 0.5.
    const Case sets[] = {
        {0, 5.0f, 0.75f}, {0, -10.0f, 0.0f}, {0, 20.0f, 1.0f}, {0, -1e30f, 0.0f},
        {0, std::numeric_limits<float>::infinity(), 1.0f}, {1, 3.0f, 0.75f}, {2, 1.0f, 0.5f},
    };
    for (const Case& c : sets)
    {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.auValue));
        EXPECT_EQ(setParameter(c.id, c.auValue), 0);
        EXPECT_FLOAT_EQ(stub.value(0, static_cast<std::int32_t>(c.id)), c.vstValue);
    }
    // Parameter 1 reads back as a whole index: 0.6 × 4 = 2.4 gives 2, 0.1 gives 0, 0.9 × 4 = 3.6
    // gives 4; parameter 2's 0.3 × 2 = 0.6 gives 1, while parameter 0 stays continuous, so 0.25
    // gives −5.
    const Case gets[] = {
        {1, 2.0f, 0.6f}, {1, 0.0f, 0.1f}, {1, 4.0f, 0.9f}, {2, 1.0f, 0.3f}, {0, -5.0f, 0.25f}, {0, 10.0f, 1.0f},
    };
    for (const Case& c : gets)
    {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.vstValue));
        stub.setValue(0, static_cast<std::int32_t>(c.id), c.vstValue);
        float value = -99.0f;
        EXPECT_EQ(getParameter(c.id, value), 0);
        EXPECT_FLOAT_EQ(value, c.auValue);
    }

    // Refusals change nothing.
    stub.setValue(0, 0, 0.5f);
    float value = -99.0f;
    // 3 is left out of the mapping, 4 and 0xFFFFFFFF are past the effect's parameters: each is
    // -10878 in global scope, while input scope gives -10866.
    const std::pair<AudioUnitParameterID, AudioUnitScope> refusals[] = {{3, global}, {4, global}, {0xFFFFFFFFu, global},
                                                                         {0, input}};
    for (const auto& [id, scope] : refusals)
    {
        const OSStatus expected = scope == global ? -10878 : -10866;
        EXPECT_EQ(setParameter(id, 1.0f, scope), expected) << id;
        EXPECT_EQ(getParameter(id, value, scope), expected) << id;
    }
    // NaN is refused with -50 and leaves the 0.5 set above.
    EXPECT_EQ(setParameter(0, std::numeric_limits<float>::quiet_NaN()), -50);
    EXPECT_EQ(stub.value(0, 0), 0.5f);
    // Scaling a parameter that the mapping leaves out throws the same -10878.
    EXPECT_EQ(statusOf([&] { component->scaleFromAUParameter(3, 0.5f); }), -10878);
}

TEST_F(TandemComponentPropertiesTest, ScheduledParametersApplyInOrderUntilOneIsRefused)
{
    settings.numParams = 4;
    build({false, false, false, ownMapping});
    // Makes an immediate event (type 1) at a buffer offset; the ramp below is the same event with
    // type 2.
    const auto immediate = [](AudioUnitParameterID id, float value, AudioUnitScope scope = global, UInt32 offset = 0) {
        AudioUnitParameterEvent event{};
        event.scope = scope;
        event.parameter = id;
        event.eventType = 1;
        event.eventValues.immediate.bufferOffset = offset;
        event.eventValues.immediate.value = value;
        return event;
    };
    AudioUnitParameterEvent ramp = immediate(1, 4.0f);
    ramp.eventType = 2;
    struct Case
    {
        std::vector<AudioUnitParameterEvent> events;
        OSStatus status;
        float size, mode;
    };
    // In the first case, size 0 maps to 0.5 and the last event on mode gives 1 / 4 = 0.25, with
    // offset 4095 accepted. In the others, the first event applies, the refused one stops the
    // list, and the events after it are not applied; mode keeps the stub's starting 0.3. Offset
    // 4096 is refused with -50.
    const Case cases[] = {
        {{immediate(0, 0.0f), ramp, immediate(1, 1.0f, global, 4095)}, 0, 0.5f, 0.25f},
        {{immediate(0, 10.0f), immediate(1, 2.0f, input), immediate(0, -10.0f)}, -10866, 1.0f, 0.3f},
        {{immediate(0, 10.0f), immediate(3, 1.0f), immediate(0, -10.0f)}, -10878, 1.0f, 0.3f},
        {{immediate(0, 10.0f), immediate(1, 1.0f, global, 4096)}, -50, 1.0f, 0.3f},
    };
    for (const Case& c : cases)
    {
        // Each case starts from freshly configured stub values; the component itself is not
        // rebuilt.
        stubeffect::Settings fresh = settings;
        stub.configure(&fresh);
        EXPECT_EQ(component->AudioUnitScheduleParameters(c.events.data(), static_cast<UInt32>(c.events.size())),
                  c.status);
        EXPECT_FLOAT_EQ(stub.value(0, 0), c.size);
        EXPECT_FLOAT_EQ(stub.value(0, 1), c.mode);
    }
}

TEST_F(TandemComponentPropertiesTest, ParameterDescriptions)
{
    settings.numParams = 4;
    build({false, false, false, ownMapping});
    AudioUnitParameterID list[3] = {};
    EXPECT_EQ(get(3, global, 0, list), 0);
    // With parameter 3 left out, the list is 0, 1, 2: 0 × 100 + 1 × 10 + 2 = 12.
    EXPECT_EQ(list[0] * 100 + list[1] * 10 + list[2], 12u);
    AudioUnitParameterInfo info{};
    EXPECT_EQ(get(4, global, 1, info), 0);
    EXPECT_STREQ(info.name, "Mode");
    // The 'i' display column makes Mode an indexed parameter, unit 1, ranging up to 4.
    EXPECT_EQ(info.unit, 1u);
    EXPECT_EQ(info.maxValue, 4.0f);
    EXPECT_EQ(get(4, global, 0, info), 0);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(info.unitName)), "dB");

    CFArrayRef names = nullptr;
    ASSERT_EQ(get(16, global, 2, names), 0);
    ASSERT_EQ(CFArrayGetCount(names), 3);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 2))), "Fast");
    CFRelease(names); // retained for the caller
    // Parameter 0 has a numeric range, so it has no value names.
    EXPECT_EQ(get(16, global, 0, names), -10878);
}

TEST_F(TandemComponentPropertiesTest, ParameterTextsThroughTheEffect)
{
    settings.numParams = 4;
    settings.tandemExtensions = true;
    build({false, false, false, ownMapping});
    const float five = 5.0f;
    AudioUnitParameterStringFromValue toText{0, &five, nullptr};
    ASSERT_EQ(get(33, global, 0, toText), 0);
    // With the extensions on, the text comes from the effect: 5 is scaled to 0.75 first, and the
    // stub writes that value and the parameter number.
    EXPECT_EQ(textOf(static_cast<CFStringRef>(toText.outString)), "v=0.750 p0");
    CFRelease(toText.outString);
    const float outside = 99.0f;
    toText = {0, &outside, nullptr};
    ASSERT_EQ(get(33, global, 0, toText), 0);
    // 99 is clamped to 1.0 before the effect is asked.
    EXPECT_EQ(textOf(static_cast<CFStringRef>(toText.outString)), "v=1.000 p0");
    CFRelease(toText.outString);
    toText = {3, &five, nullptr};
    // An unmapped parameter is refused, and outString stays null.
    EXPECT_EQ(get(33, global, 0, toText), -10878);
    EXPECT_EQ(toText.outString, nullptr);

    // A text that fills the whole buffer is cut at its end.
    settings.unterminatedTexts = true;
    stub.configure(&settings);
    toText = {0, &five, nullptr};
    ASSERT_EQ(get(33, global, 0, toText), 0);
    EXPECT_EQ(textOf(static_cast<CFStringRef>(toText.outString)).size(), 255u); // what textOf keeps
    // The effect fills 2048 bytes with no NUL, and the string keeps 2047 of them.
    EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(toText.outString)), 2047);
    CFRelease(toText.outString);
    settings.unterminatedTexts = false;
    stub.configure(&settings);

    struct Case
    {
        AudioUnitParameterID id;
        const char* text;
        OSStatus status;
        float value;
    };
    // v=0.25 scales back to −10 + 0.25 × 20 = −5; v=7 and v=−3 are clamped to 10 and −10; v=0.6 on
    // parameter 1 gives 2.4, rounded to 2. A NaN is refused, a text the stub cannot read gives
    // -10879, and parameter 3 is not mapped.
    const Case cases[] = {
        {0, "v=0.25", 0, -5.0f}, {0, "v=7", 0, 10.0f}, {0, "v=-3", 0, -10.0f}, {1, "v=0.6", 0, 2.0f},
        {0, "v=nan", -10851, 0.0f}, {0, "loud", -10879, 0.0f}, {3, "v=0.5", -10878, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CFStringRef text = CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8);
        AudioUnitParameterValueFromString toValue{c.id, text, 123.0f};
        EXPECT_EQ(get(38, global, 0, toValue), c.status);
        // On each refusal outValue is set to 0 rather than left at the 123 it started with.
        EXPECT_FLOAT_EQ(toValue.outValue, c.value);
        CFRelease(text);
    }
}

// ---- What the effect asks of the host

TEST_F(TandemComponentPropertiesTest, EditsOfTheEffectBecomeAUEvents)
{
    build();
    AudioUnitEvent event{};
    // Listeners for event types 0, 1 and 2 on any parameter of this unit.
    event.mArgument.mParameter = {handle, d1platform::anyParameter, global, 0};
    for (UInt32 type : {0u, 1u, 2u})
    {
        event.mEventType = type;
        listenForEvent(event);
    }
    stub.callHost(true, audioMasterBeginEdit, 2, 0, nullptr, 0.0f);
    stub.callHost(true, audioMasterAutomate, 2, 0, nullptr, 0.5f);
    stub.callHost(true, audioMasterEndEdit, 2, 0, nullptr, 0.0f);
    // Indices the effect does not have are ignored.
    stub.callHost(true, audioMasterBeginEdit, 3, 0, nullptr, 0.0f);
    stub.callHost(true, audioMasterAutomate, -1, 0, nullptr, 0.5f);
    // Expected order: begin gesture (1), value change (0), end gesture (2), all for parameter 2.
    std::vector<UInt32> types;
    for (const AudioUnitEvent& e : events)
    {
        types.push_back(e.mEventType);
        EXPECT_EQ(e.mArgument.mParameter.mParameterID, 2u);
        EXPECT_EQ(e.mArgument.mParameter.mAudioUnit, handle);
    }
    // One value change per change: the listener notification is the only one.
    EXPECT_EQ(types, (std::vector<UInt32>{1, 0, 2}));
}

TEST_F(TandemComponentPropertiesTest, HostFactsForTheEffect)
{
    build();
    char text[256] = {};
    EXPECT_EQ(stub.callHost(true, audioMasterGetVendorString, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Larkmoor Softworks");
    EXPECT_EQ(stub.callHost(true, audioMasterGetProductString, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Tandem");
    EXPECT_EQ(stub.callHost(true, audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f), 0x10000);
    // Only exact, case-sensitive names answer 1; an unknown name, the empty string and a
    // differently cased sizeWindow answer 0.
    const std::pair<const char*, std::intptr_t> abilities[] = {
        {"sendVstEvents", 1}, {"sendVstMidiEvent", 1}, {"sendVstTimeInfo", 1}, {"reportConnectionChanges", 1},
        {"sizeWindow", 1},    {"supplyIdle", 1},       {"receiveVstEvents", 0}, {"", 0}, {"sizewindow", 0},
    };
    for (const auto& [ability, answer] : abilities)
        EXPECT_EQ(stub.callHost(true, audioMasterCanDo, 0, 0, const_cast<char*>(ability), 0.0f), answer) << ability;
    // "Is the pin disconnected?": every pin the effect has is connected.
    EXPECT_EQ(stub.callHost(true, audioMasterPinConnected, 1, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(stub.callHost(true, audioMasterPinConnected, 2, 0, nullptr, 0.0f), 1);
}

TEST_F(TandemComponentPropertiesTest, ADisplayUpdateRenamesTheCurrentPreset)
{
    build();
    component->addPropertyListener(28, listen, &a);
    component->addPropertyListener(36, listen, &b);
    // While the program name is unchanged, an update tells no one.
    stub.callHost(true, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(heard.empty());
    stub.setProgramName(stub.currentProgram(), "Renamed");
    // After the rename the same call tells both preset listeners, and the current preset takes the
    // new name.
    stub.callHost(true, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(heard, (std::vector<Heard>{{'A', 28, global, 0, nullptr}, {'B', 36, global, 0, nullptr}}));
    EXPECT_EQ(textOf(component->getCurrentPresetName()), "Renamed");
}

TEST_F(TandemComponentPropertiesTest, TheEditorResizesItsView)
{
    // A virtual X server, so that the stub's X11 editor can make its child window.
    d1framework::XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    settings.flags = 0x10 | effFlagsHasEditor;
    settings.x11Editor = true;
    build();
    AudioUnitCocoaViewInfo info{};
    ASSERT_EQ(get(31, global, 0, info), 0);
    // The view is made at 10 × 10; the info's URL and class name are released right after, since
    // the caller owns them.
    void* view = D1ViewCreate(handle, &info, 10, 10);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    ASSERT_NE(view, nullptr);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    struct Size
    {
        std::int32_t width, height;
        double expectedWidth, expectedHeight;
    };
    // A size below 1 leaves the frame as it was.
    const Size sizes[] = {{400, 250, 400, 250}, {0, 300, 400, 250}, {500, -1, 400, 250}, {1, 1, 1, 1}};
    for (const Size& size : sizes)
    {
        stub.callHost(true, audioMasterSizeWindow, size.width, size.height, nullptr, 0.0f);
        double width = 0, height = 0;
        D1ViewGetFrameSize(static_cast<D1ObjectRef>(view), &width, &height);
        EXPECT_EQ(width, size.expectedWidth) << size.width;
        EXPECT_EQ(height, size.expectedHeight) << size.height;
        // The window the host embeds has the frame's size too.
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned windowWidth = 0, windowHeight = 0, border = 0, depth = 0;
        // The X11 window that the view exposes must match the frame, side for side.
        ASSERT_TRUE(XGetGeometry(display, D1ViewGetX11Window(view), &root, &x, &y, &windowWidth, &windowHeight,
                                 &border, &depth));
        EXPECT_EQ(windowWidth, static_cast<unsigned>(size.expectedWidth)) << size.width;
        EXPECT_EQ(windowHeight, static_cast<unsigned>(size.expectedHeight)) << size.height;
    }
    XCloseDisplay(display);
    D1ViewRelease(view);
}

// ---- Inside GarageBand

constexpr const char* garageBandChild = "D1_TANDEM_GARAGEBAND_CHILD";

TEST_F(TandemComponentPropertiesTest, GarageBandMaySetStereoOnAMonoBus)
{
    // The parent run re-runs this one test in a child with the variable set; the child takes the
    // branch after this block.
    if (std::getenv(garageBandChild) == nullptr)
    {
        // The host is found from the process's own bundle: run this test again from a
        // copy of the test program inside a bundle that says it is GarageBand 4.1.
        char self[4096] = {};
        // readlink writes no terminating NUL, so the buffer starts zeroed and one byte is held
        // back.
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        // Beside the program, so that a hard link can stand for a copy.
        std::string pattern = std::string(self).substr(0, std::string(self).rfind('/')) + "/garageband-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const std::string host = pattern + "/GarageBand.app";
        const std::string program = host + "/Contents/" + d1platform::platformFolderName() + "/GarageBand";
        ASSERT_EQ(std::system(("mkdir -p '" + host + "/Contents/" + d1platform::platformFolderName() + "'").c_str()), 0);
        // If a hard link cannot be made, the program is copied instead.
        if (::link(self, program.c_str()) != 0)
        {
            ASSERT_EQ(std::system(("cp '" + std::string(self) + "' '" + program + "'").c_str()), 0);
        }
        // The host bundle's identifier and version are what the child's component finds in its own
        // process bundle.
        std::ofstream(host + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << "<key>CFBundleIdentifier</key><string>com.apple.garageband</string>\n"
            << "<key>CFBundleShortVersionString</key><string>4.1</string>\n</dict>\n</plist>\n";
        // The filter runs only this test, and its output goes to child.log, which is printed only
        // when the child fails.
        const std::string command = "'" + program + "' --gtest_filter=" + ::testing::UnitTest::GetInstance()->current_test_suite()->name()
                                    + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name()
                                    + " > '" + root + "/child.log' 2>&1";
        ::setenv(garageBandChild, "1", 1);
        const int status = std::system(command.c_str());
        ::unsetenv(garageBandChild);
        // The temporary host folder goes before the result is checked, so a failed assertion
        // leaves no copy behind.
        std::system(("rm -rf '" + pattern + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (WEXITSTATUS(status) != 0)
            std::system(("cat '" + root + "/child.log'").c_str());
        return;
    }
    // In the child: a mono-in, mono-out effect, for which the component must report host kind 2.
    settings.numInputs = 1;
    settings.numOutputs = 1;
    build();
    ASSERT_EQ(component->getHostKind(), 2u);
    // Stereo on this mono bus is accepted and read back as 2 channels, yet 3 channels is still
    // refused.
    EXPECT_EQ(set(8, input, 0, floatFormat(44100.0, 2)), 0);
    AudioStreamBasicDescription format{};
    EXPECT_EQ(get(8, input, 0, format), 0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(set(8, output, 0, floatFormat(44100.0, 3)), -10868);
}
} // namespace

namespace
{
/** The chorus itself keeps its state in a chunk: saved and restored as a whole. */
TEST(TandemComponentPropertiesChorusTest, StateRoundTripThroughTheEffectsChunk)
{
    // A temporary folder holds a copy of the chorus bundle.
    const tandemtest::TemporaryDataFolder dataFolder("tandem-chorus-properties");
    const std::string folder = dataFolder.getPath() + "/Wavendrift.vst";
    ASSERT_EQ(tandemtest::copyChorusBundle(folder), 0);
    int handleTarget = 0;
    // The address of a local int stands in as the instance handle the component is made with.
    const auto handle = reinterpret_cast<AudioComponentInstance>(&handleTarget);
    {
        // The component lives in an inner block, so it is destroyed before dataFolder removes the
        // bundle.
        const auto made = tandemtest::makeComponent(handle, tandemtest::componentDescription, folder,
                                                    "Pelmora Sound Laboratories: Wavendrift");
        TandemComponent& component = *made;
        // Reads all 11 parameters; a failed read leaves NaN, which no comparison matches.
        const auto valuesOf = [&component] {
            std::vector<float> values;
            for (AudioUnitParameterID id = 0; id < 11; ++id)
            {
                float value = std::numeric_limits<float>::quiet_NaN();
                component.AudioUnitGetParameter(id, global, 0, &value);
                values.push_back(value);
            }
            return values;
        };
        std::vector<AudioUnitParameterInfo> infos(11);
        // Each parameter must have a name and a non-empty range, and its starting value must lie
        // inside that range.
        for (AudioUnitParameterID id = 0; id < 11; ++id)
        {
            UInt32 size = sizeof(AudioUnitParameterInfo);
            component.getProperty(4, global, id, &infos[id], size);
            EXPECT_LT(infos[id].minValue, infos[id].maxValue) << id;
            EXPECT_GT(std::strlen(infos[id].name), 0u) << id;
        }
        const std::vector<float> before = valuesOf();
        for (AudioUnitParameterID id = 0; id < 11; ++id)
        {
            EXPECT_GE(before[id], infos[id].minValue) << id;
            EXPECT_LE(before[id], infos[id].maxValue) << id;
        }

        CFPropertyListRef saved = nullptr;
        UInt32 size = sizeof(saved);
        component.getProperty(0, global, 0, &saved, size);
        ASSERT_NE(saved, nullptr);
        const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(saved), CFSTR("vstdata")));
        ASSERT_NE(data, nullptr);
        // The state's FXP data carries FPCh at bytes 8 to 11: the program is stored as one opaque
        // chunk, not as a list of values.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)) + 8, 4), "FPCh");

        for (AudioUnitParameterID id = 0; id < 11; ++id)
            component.AudioUnitSetParameter(id, global, 0, infos[id].maxValue, 0);
        const std::vector<float> changed = valuesOf();

        // A chunk said to be longer than the data: refused, and the effect keeps its values.
        std::vector<UInt8> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
        // Byte 56 is the high byte of the big-endian chunk size in an FPCh program, so 0x7F makes
        // the size far larger than the data.
        bytes[56] = 0x7F;
        CFMutableDictionaryRef broken = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(saved));
        CFDataRef brokenData = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
        CFDictionarySetValue(broken, CFSTR("vstdata"), brokenData);
        CFRelease(brokenData);
        const CFPropertyListRef brokenValue = broken;
        EXPECT_EQ(statusOf([&] { component.setProperty(0, global, 0, &brokenValue, sizeof(brokenValue)); }), -10851);
        EXPECT_EQ(valuesOf(), changed);
        CFRelease(broken);

        // Restoring the saved state brings each value back to within a hundred-thousandth of its
        // range.
        EXPECT_EQ(statusOf([&] { component.setProperty(0, global, 0, &saved, sizeof(saved)); }), 0);
        const std::vector<float> after = valuesOf();
        for (AudioUnitParameterID id = 0; id < 11; ++id)
            EXPECT_NEAR(after[id], before[id], 1e-5 * (infos[id].maxValue - infos[id].minValue)) << id;
        CFRelease(saved);
    }
}
} // namespace
