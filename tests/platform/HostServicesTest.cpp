/*
 * Tests the host-side component services: registering bundles from their Info.plist, finding
 * components by description with zero fields matching anything, reading names, versions and the
 * 'thng' resource, creating instances that call into the component's own library, and routing
 * notifications to event listeners. Components stay registered until the process ends, so most
 * tests share one TestBundle that testBundle builds and registers once, and they compare its
 * counters before and after each step rather than with fixed totals. Registrations that might hang
 * on a special Info.plist run in a child process with a one-minute guard, and their status comes
 * back through a pipe.
 */
#include "platform/HostServices.h"

#include "platform/PlatformFolder.h"

#include "ChildProcess.h"
#include "PipeIO.h"
#include "SpecialFiles.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace d1platform
{
namespace
{
// Each parent_path removes one level: first the library's file name, then the platform folder,
// then Contents.
std::string builtBundle()
{
    // d1audiounit.services lives in <bundle>/Contents/<platform>/.
    return std::filesystem::path(D1_AUDIOUNIT_LIBRARY_PATH).parent_path().parent_path().parent_path().string();
}

// Each argument must be a four-letter literal plus its terminator, so a code of any other length
// fails to compile. The last two fields are left zero.
constexpr AudioComponentDescription describe(const char (&type)[5], const char (&subtype)[5], const char (&maker)[5])
{
    return { fourCharCode(type), fourCharCode(subtype), fourCharCode(maker), 0, 0 };
}

/** A bundle holding the test component: one working entry, one whose Open
    fails, one that names a missing factory and one that is not valid. */
class TestBundle
{
public:
    // Copies the test component library into a new bundle under the temporary folder and writes an
    // Info.plist with four entries. It then opens the copy with dlopen so the test can read the
    // library's counters.
    TestBundle()
    {
        const std::string executable = folder.path("Test.bundle/Contents/" + std::string(platformFolderName()) + "/TestComponent.so");
        std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
        std::filesystem::copy_file(D1_TEST_COMPONENT_PATH, executable);
        folder.write("Test.bundle/Contents/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>TestComponent</string>
<key>AudioComponents</key><array>
  <dict><key>type</key><string>aufx</string><key>subtype</key><string>Test</string><key>manufacturer</key><string>D1ts</string>
        <key>name</key><string>D1 Tests: Working</string><key>version</key><integer>65792</integer>
        <key>factoryFunction</key><string>TestComponentFactory</string></dict>
  <dict><key>type</key><string>aufx</string><key>subtype</key><string>Fail</string><key>manufacturer</key><string>D1ts</string>
        <key>name</key><string>D1 Tests: Failing</string><key>version</key><integer>1</integer>
        <key>factoryFunction</key><string>TestComponentFailingFactory</string></dict>
  <dict><key>type</key><string>aufx</string><key>subtype</key><string>Gone</string><key>manufacturer</key><string>D1ts</string>
        <key>name</key><string>D1 Tests: No factory</string><key>version</key><integer>1</integer>
        <key>factoryFunction</key><string>NoSuchFactory</string></dict>
  <dict><key>type</key><string>toolong</string><key>name</key><string>invalid</string></dict>
</array></dict></plist>)");
        // If the library or its symbol cannot be found, getCounts stays null, and counts then
        // returns zeros instead of calling through a null pointer.
        handle = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        getCounts = reinterpret_cast<CountsFunction>(::dlsym(handle, "TestComponentGetCounts"));
    }

    // The handle is closed only if dlopen succeeded.
    ~TestBundle()
    {
        if (handle != nullptr)
            ::dlclose(handle);
    }

    std::string path() const { return folder.path("Test.bundle"); }

    struct Counts
    {
        // The values the test library reports for opens, closes, method lookups and sawComponent.
        // Tests read the first three as changes from an earlier snapshot, because the counts add
        // up across tests.
        int opens = 0, closes = 0, lookups = 0, sawComponent = 0;
    };

    Counts counts() const
    {
        Counts c;
        if (getCounts != nullptr)
            getCounts(&c.opens, &c.closes, &c.lookups, &c.sawComponent);
        return c;
    }

private:
    using CountsFunction = void (*)(int*, int*, int*, int*);
    d1framework::TemporaryFolder folder;
    void* handle = nullptr;
    CountsFunction getCounts = nullptr;
};

// The function-local statics are set up once, on the first call. Any registration failure is
// therefore reported in whichever test happens to call this first.
TestBundle& testBundle()
{
    // One bundle for the whole run: the registry keeps components until the process ends.
    static TestBundle bundle;
    static const bool registered = [] {
        UInt32 count = 0;
        EXPECT_EQ(D1AudioComponentRegisterBundle(bundle.path().c_str(), &count), status::noError);
        // There are three and not four: the entry whose type is longer than four characters is not
        // counted, but the entry whose factory does not exist is.
        EXPECT_EQ(count, 3u);
        return true;
    }();
    (void) registered;
    return bundle;
}

} // namespace

TEST(HostServices, RegistersTheBuiltBundleAndFindsItsComponent)
{
    UInt32 count = 0;
    // Registering the same bundle a second time succeeds, and count is 1 again, not 2.
    ASSERT_EQ(D1AudioComponentRegisterBundle(builtBundle().c_str(), &count), status::noError);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(D1AudioComponentRegisterBundle(builtBundle().c_str(), &count), status::noError);
    EXPECT_EQ(count, 1u); // again: nothing added

    const AudioComponentDescription wanted = describe("aufx", "WvDr", "Plmr");
    EXPECT_EQ(AudioComponentCount(&wanted), 1u);
    // A null first argument starts the search at the beginning, and passing the found component
    // continues after it. Null means there are no more matches.
    AudioComponent component = AudioComponentFindNext(nullptr, &wanted);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(AudioComponentFindNext(component, &wanted), nullptr);

    AudioComponentDescription found {};
    ASSERT_EQ(AudioComponentGetDescription(component, &found), status::noError);
    EXPECT_EQ(found.componentType, componentType::effect);
    EXPECT_EQ(found.componentSubType, fourCharCode("WvDr"));
    EXPECT_EQ(found.componentManufacturer, fourCharCode("Plmr"));
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), status::noError);
    EXPECT_EQ(version, 0x00010001u);
    char name[64];
    ASSERT_EQ(D1AudioComponentGetNameUTF8(component, name, sizeof(name)), status::noError);
    EXPECT_STREQ(name, "Pelmora Sound Laboratories: Wavendrift");
    CFStringRef copied = nullptr;
    // The copied name must match the UTF-8 name exactly, and this test releases the copy it
    // received.
    ASSERT_EQ(AudioComponentCopyName(component, &copied), status::noError);
    EXPECT_STREQ(CFStringGetCStringPtr(copied, kCFStringEncodingUTF8), name);
    CFRelease(copied);

    // Version 1 hosts read the version through the component's 'thng' resource.
    unsigned char thing[52];
    UInt32 size = sizeof(thing);
    // Resource type 'thng' with id 10000 is 52 bytes. Its first 12 bytes are the type, subtype and
    // manufacturer codes in that order, and bytes 44 to 47 hold the version, read most significant
    // byte first.
    ASSERT_EQ(D1ComponentGetResource(component, fourCharCode("thng"), 10000, thing, &size), status::noError);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(thing), 12), "aufxWvDrPlmr");
    EXPECT_EQ(thing[44] << 24 | thing[45] << 16 | thing[46] << 8 | thing[47], 0x00010001);
    UInt32 sizeOnly = 0;
    // A null buffer asks only for the size. Any other id, such as 10001, gives resourceNotFound.
    EXPECT_EQ(D1ComponentGetResource(component, fourCharCode("thng"), 10000, nullptr, &sizeOnly), status::noError);
    EXPECT_EQ(sizeOnly, 52u);
    EXPECT_EQ(D1ComponentGetResource(component, fourCharCode("thng"), 10001, thing, &size), status::resourceNotFound);
}

TEST(HostServices, RefusesFoldersWithoutComponents)
{
    d1framework::TemporaryFolder folder;
    // A missing folder, a bundle with no Info.plist and a truncated Info.plist all give
    // fileNotFound. A readable list with no component entries gives parameterError instead.
    EXPECT_EQ(D1AudioComponentRegisterBundle(folder.path("missing").c_str(), nullptr), status::fileNotFound);
    std::filesystem::create_directories(folder.path("Empty.bundle/Contents"));
    EXPECT_EQ(D1AudioComponentRegisterBundle(folder.path("Empty.bundle").c_str(), nullptr), status::fileNotFound);
    folder.write("NoEntry.bundle/Contents/Info.plist",
                 "<plist><dict><key>CFBundleExecutable</key><string>X</string></dict></plist>");
    UInt32 count = 7;
    EXPECT_EQ(D1AudioComponentRegisterBundle(folder.path("NoEntry.bundle").c_str(), &count), status::parameterError);
    // count starts at 7 to show that it is set to 0 even when registration fails.
    EXPECT_EQ(count, 0u);
    folder.write("Broken.bundle/Contents/Info.plist", "<plist><dict><key>");
    EXPECT_EQ(D1AudioComponentRegisterBundle(folder.path("Broken.bundle").c_str(), nullptr), status::fileNotFound);
}

/** The status D1AudioComponentRegisterBundle answers for the folder, called in a child
    process ended by a one-minute guard; what it wrote on standard error goes to errors. */
OSStatus registerWithinAMinute(const std::string& folder, std::string& errors)
{
    // Writes only the status. The parent accepts it only if exactly those bytes arrive.
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [&](int fd) {
        UInt32 count = 0;
        const OSStatus status = D1AudioComponentRegisterBundle(folder.c_str(), &count);
        return d1test::writeAll(fd, &status, sizeof status);
    });
    errors = child.errors;
    EXPECT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the call did not return within a minute")
                                   << "; it wrote: " << child.errors;
    // The status stays 1 unless exactly one complete status came back from the child.
    OSStatus status = 1;
    if (child.output.size() == sizeof status)
        std::memcpy(&status, child.output.data(), sizeof status);
    return status;
}

// Each kind of special file takes the Info.plist's place in turn. Registration must refuse it with
// fileNotFound and name its path on standard error.
TEST(HostServices, AnInfoPlistThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    d1framework::TemporaryFolder folder;
    for (const d1test::SpecialFile kind : d1test::specialFiles)
    {
        SCOPED_TRACE(d1test::nameOf(kind));
        const std::string info = folder.path("Odd.bundle/Contents/Info.plist");
        ASSERT_TRUE(d1test::makeSpecialFile(info, kind));
        std::string errors;
        EXPECT_EQ(registerWithinAMinute(folder.path("Odd.bundle"), errors), status::fileNotFound);
        EXPECT_NE(errors.find(info), std::string::npos) << errors;
    }
}

// The padding is the limit minus the list's length, so the list must be shorter than the limit.
// The error output must name the file only in the refused case.
TEST(HostServices, AnInfoPlistIsReadUpToItsLimit)
{
    // A valid list padded with white space: at the limit it registers, one byte more is refused unread.
    const std::string list = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>TestComponent</string>
<key>AudioComponents</key><array><dict><key>type</key><string>aufx</string><key>subtype</key><string>Size</string>
<key>manufacturer</key><string>D1ts</string><key>name</key><string>D1 Tests: Size</string>
<key>version</key><integer>1</integer><key>factoryFunction</key><string>TestComponentFactory</string></dict></array>
</dict></plist>)";
    d1framework::TemporaryFolder folder;
    struct Case { int64_t size; OSStatus expected; };
    for (const Case& c : { Case { d1framework::maxInfoPlistBytes, status::noError },
                           Case { d1framework::maxInfoPlistBytes + 1, status::fileNotFound } })
    {
        SCOPED_TRACE(c.size);
        const std::string bundle = "B" + std::to_string(c.size) + ".bundle";
        const std::string info =
            folder.write(bundle + "/Contents/Info.plist",
                         list + std::string(static_cast<size_t>(c.size) - list.size(), ' '));
        std::string errors;
        EXPECT_EQ(registerWithinAMinute(folder.path(bundle), errors), c.expected);
        EXPECT_EQ(errors.find(info) != std::string::npos, c.expected != status::noError) << errors;
    }
}

TEST(HostServices, WildcardsAndRegistrationOrder)
{
    testBundle();
    // A zero subtype matches any subtype, so all three registered entries match, and they come
    // back in the order the Info.plist lists them.
    const AudioComponentDescription anyTest = describe("aufx", "\0\0\0\0", "D1ts");
    EXPECT_EQ(AudioComponentCount(&anyTest), 3u);
    AudioComponent first = AudioComponentFindNext(nullptr, &anyTest);
    AudioComponent second = AudioComponentFindNext(first, &anyTest);
    AudioComponentDescription description {};
    AudioComponentGetDescription(first, &description);
    EXPECT_EQ(description.componentSubType, fourCharCode("Test"));
    AudioComponentGetDescription(second, &description);
    EXPECT_EQ(description.componentSubType, fourCharCode("Fail"));
    // With 8 bytes, only 7 characters of "D1 Tests: Working" fit before the terminator, giving "D1
    // Test".
    char shortName[8];
    D1AudioComponentGetNameUTF8(first, shortName, sizeof(shortName));
    EXPECT_STREQ(shortName, "D1 Test");
}

TEST(HostServices, InstancesReachTheComponentsOpenCloseAndMethods)
{
    TestBundle& bundle = testBundle();
    const AudioComponentDescription wanted = describe("aufx", "Test", "D1ts");
    AudioComponent component = AudioComponentFindNext(nullptr, &wanted);
    ASSERT_NE(component, nullptr);
    // A snapshot is taken because the shared bundle's counters keep what earlier tests added.
    const TestBundle::Counts before = bundle.counts();

    AudioComponentInstance instance = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &instance), status::noError);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(AudioComponentInstanceGetComponent(instance), component);
    EXPECT_EQ(bundle.counts().opens, before.opens + 1);
    // The instance is created with exactly one more open, and the instance reports the component
    // it came from.
    EXPECT_EQ(bundle.counts().sawComponent, 1);

    EXPECT_EQ(AudioUnitInitialize(instance), status::noError);
    EXPECT_EQ(AudioUnitSetParameter(instance, 0, scope::global, 0, 0.75f, 0), status::noError);
    AudioUnitParameterValue value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(instance, 0, scope::global, 0, &value), status::noError);
    EXPECT_EQ(value, 0.75f); // the float reached the method as a float
    // Parameter 1 gives invalidParameter. Reset gives badComponentSelector because the component
    // supplies no method for it, and a null instance gives parameterError.
    EXPECT_EQ(AudioUnitGetParameter(instance, 1, scope::global, 0, &value), status::invalidParameter);
    const int lookupsAfterFirstCalls = bundle.counts().lookups;
    EXPECT_EQ(AudioUnitGetParameter(instance, 0, scope::global, 0, &value), status::noError);
    EXPECT_EQ(bundle.counts().lookups, lookupsAfterFirstCalls); // cached per instance
    EXPECT_EQ(AudioUnitReset(instance, scope::global, 0), status::badComponentSelector);
    EXPECT_EQ(AudioUnitInitialize(nullptr), status::parameterError);

    // Disposing the instance adds exactly one close.
    EXPECT_EQ(AudioComponentInstanceDispose(instance), status::noError);
    EXPECT_EQ(bundle.counts().closes, before.closes + 1);
}

TEST(HostServices, FailedOpenIsClosedAndGivesNoInstance)
{
    TestBundle& bundle = testBundle();
    const TestBundle::Counts before = bundle.counts();
    const AudioComponentDescription failing = describe("aufx", "Fail", "D1ts");
    // The variable starts non-null so the test shows that a failed creation clears it.
    AudioComponentInstance instance = reinterpret_cast<AudioComponentInstance>(0x1);
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &failing), &instance), -10875);
    EXPECT_EQ(instance, nullptr);
    // The failing open is still followed by one close, and no instance is returned.
    EXPECT_EQ(bundle.counts().opens, before.opens + 1);
    EXPECT_EQ(bundle.counts().closes, before.closes + 1);

    const AudioComponentDescription gone = describe("aufx", "Gone", "D1ts");
    // An entry whose factory function does not exist registers, but creating an instance of it
    // gives invalidComponent.
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &gone), &instance), status::invalidComponent);
    EXPECT_EQ(instance, nullptr);
}

TEST(HostServices, VersionOneRecordsKeepStorage)
{
    const AudioComponentDescription wanted = describe("aufx", "Test", "D1ts");
    testBundle();
    ComponentInstance instance = nullptr;
    // A bare record starts with null storage. Set and Get store and return the same pointer.
    ASSERT_EQ(D1ComponentInstanceCreate(AudioComponentFindNext(nullptr, &wanted), &instance), status::noError);
    EXPECT_EQ(GetComponentInstanceStorage(instance), nullptr);
    int storage = 0;
    SetComponentInstanceStorage(instance, &storage);
    EXPECT_EQ(GetComponentInstanceStorage(instance), &storage);
    EXPECT_EQ(AudioUnitInitialize(instance), status::badComponentSelector); // a bare record has no methods
    EXPECT_EQ(D1ComponentInstanceDispose(instance), status::noError);
}

namespace
{
// Holds the last call's object, event and value. Each call overwrites them, so tests reset calls
// between cases.
struct Heard
{
    int calls = 0;
    void* object = nullptr;
    AudioUnitEvent event {};
    float value = 0.0f;
};

// Copies the event itself, not the pointer, so it can still be checked after the notification
// returns.
void hear(void* refCon, void* object, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value)
{
    auto* heard = static_cast<Heard*>(refCon);
    ++heard->calls;
    heard->object = object;
    heard->event = *event;
    heard->value = value;
}
} // namespace

TEST(HostServices, EventListenersHearMatchingEvents)
{
    const AudioComponentDescription wanted = describe("aufx", "Test", "D1ts");
    testBundle();
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &wanted), &unit), status::noError);
    // The value is set before notifying, so the listener can receive 0.5 read from the unit rather
    // than a value passed with the event.
    AudioUnitSetParameter(unit, 0, scope::global, 0, 0.5f, 0);

    Heard heard;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(hear, &heard, nullptr, nullptr, 0.0f, 0.0f, &listener), status::noError);
    AudioUnitEvent anyParameter {};
    anyParameter.mEventType = eventType::parameterValueChange;
    // The anyParameter wildcard makes this registration match parameter 0 as well.
    anyParameter.mArgument.mParameter = { unit, d1platform::anyParameter, scope::global, 0 };
    AudioUnitEvent gesture {};
    gesture.mEventType = eventType::beginParameterChangeGesture;
    gesture.mArgument.mParameter = { unit, 0, scope::global, 0 };
    AudioUnitEvent property {};
    property.mEventType = eventType::propertyChange;
    property.mArgument.mProperty = { unit, property::currentPreset, scope::global, 0 };
    int object = 0;
    ASSERT_EQ(AUEventListenerAddEventType(listener, &object, &anyParameter), status::noError);
    ASSERT_EQ(AUEventListenerAddEventType(listener, &object, &gesture), status::noError);
    ASSERT_EQ(AUEventListenerAddEventType(listener, &object, &property), status::noError);

    const AudioUnitParameter changed { unit, 0, scope::global, 0 };
    // A plain parameter notification reaches an event listener registered for value changes. It
    // passes on the object given when the event type was added.
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &changed), status::noError);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.object, &object);
    EXPECT_EQ(heard.value, 0.5f); // read from the unit
    EXPECT_EQ(heard.event.mEventType, eventType::parameterValueChange);

    struct Case { const char* what; AudioUnitEvent event; int heardCalls; };
    AudioUnitEvent otherScope = gesture;
    otherScope.mArgument.mParameter.mScope = scope::input;
    AudioUnitEvent otherUnit = gesture;
    otherUnit.mArgument.mParameter.mAudioUnit = nullptr;
    AudioUnitEvent otherProperty = property;
    otherProperty.mArgument.mProperty.mPropertyID = property::presentPreset;
    AudioUnitEvent endGesture = gesture;
    endGesture.mEventType = eventType::endParameterChangeGesture;
    // An event is heard only if it matches a registered entry in event type, unit, scope and
    // property; changing any one of these gives no call.
    const Case cases[] = {
        { "begin gesture", gesture, 1 },
        { "end gesture not registered", endGesture, 0 },
        { "another scope", otherScope, 0 },
        { "another unit", otherUnit, 0 },
        { "property change", property, 1 },
        { "another property", otherProperty, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        heard.calls = 0;
        EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &c.event), status::noError);
        EXPECT_EQ(heard.calls, c.heardCalls);
    }

    // After the gesture entry is removed, the gesture is no longer heard. After the listener is
    // disposed, the property change is not heard either.
    EXPECT_EQ(AUEventListenerRemoveEventType(listener, &object, &gesture), status::noError);
    heard.calls = 0;
    AUEventListenerNotify(nullptr, nullptr, &gesture);
    EXPECT_EQ(heard.calls, 0);
    EXPECT_EQ(AUListenerDispose(listener), status::noError);
    heard.calls = 0;
    AUEventListenerNotify(nullptr, nullptr, &property);
    EXPECT_EQ(heard.calls, 0);
    AudioComponentInstanceDispose(unit);
}
} // namespace d1platform
