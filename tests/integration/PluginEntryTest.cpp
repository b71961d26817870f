// The bundle's executable seen from a host: its exports, the entry functions,
// the effect record, names and texts, and instances coming and going.

#include "PluginUnderTest.h"

#include "AllocationCounter.h"
#include "ChildProcess.h"
#include "framework/plugin/vst2/AEffEditor.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

namespace
{
using EntryFunction = AEffect* (*)(AudioMasterCallback);

// Answers 0 to every opcode, including the host-version query, so the entry functions see a host
// that reports no version at all.
std::intptr_t hostWithoutVersion(AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float)
{
    return 0;
}

// A host buffer filled with a marker, so a write past the bound shows.
struct GuardedText
{
    // The buffer is larger than every bound checked below (24, 32 and 64), so bytes past a bound
    // stay visible as markers.
    static constexpr size_t size = 256;
    static constexpr char marker = '\x7f';
    char bytes[size];

    // Filling every byte with a non-zero marker leaves no terminator until the effect writes one;
    // text() stops at size through strnlen, so an unterminated buffer gives 256 characters and no
    // read past the array.
    GuardedText() { std::memset(bytes, marker, size); }

    // The text the effect wrote, and whether it kept within bound bytes.
    std::string text() const { return std::string(bytes, strnlen(bytes, size)); }
    // True only if the text ends before index bound and every byte from bound to the end still
    // holds the marker. For example, "Wavendrift" with bound 32: strnlen gives 10, which is under
    // 32, and bytes 32 to 255 are untouched. Bytes between the terminator and the bound are not
    // checked.
    bool keptWithin(size_t bound) const
    {
        // A text of bound characters or more leaves no room for its terminator inside bound bytes.
        if (strnlen(bytes, size) >= bound)
            return false;
        // The loop starts at bound itself, so a terminator written exactly at bound also fails.
        for (size_t i = bound; i < size; ++i)
            if (bytes[i] != marker)
                return false;
        return true;
    }
};
} // namespace

TEST(PluginEntry, ExportsOnlyTheEntryFunctions)
{
    // nm lists only the defined dynamic symbols, one per line, with the name as the last field.
    const std::string command = "nm -D --defined-only '" + getPluginPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
    {
        std::string entry(line);
        // Strips the newline, so the set holds bare names.
        entry.erase(entry.find_last_not_of("\r\n") + 1);
        // A line with no space gives npos, and npos + 1 wraps to 0, so the whole line is taken as
        // the name.
        const size_t lastSpace = entry.find_last_of(' ');
        exported.insert(entry.substr(lastSpace + 1));
    }
    // pclose gives nm's exit status; a failed nm would leave the set empty or partial, so the test
    // stops here.
    ASSERT_EQ(pclose(pipe), 0) << command;
    // Comparing sets fails on any extra or missing export; order and repeats do not matter.
    EXPECT_EQ(exported, (std::set<std::string> { "CreateEngine", "VSTPluginMain", "main_macho", "TandemV2Factory",
                                                 "TandemEntry", "TandemViewEntry" }));
}

TEST(PluginEntry, HostThatAnswersZeroToItsVersionGetsNoEffect)
{
    void* library = dlopen(getPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // Each entry function must refuse both a host that answers version 0 and a null callback.
    for (const char* name : { "VSTPluginMain", "main_macho", "CreateEngine" })
    {
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<EntryFunction>(dlsym(library, name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(&hostWithoutVersion), nullptr);
        EXPECT_EQ(entry(nullptr), nullptr);
    }
    dlclose(library);
}

// Reports version 2400 and nothing else, which is enough for the entries to make an effect (see
// the test below).
std::intptr_t versionTwoFourHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(PluginEntry, RunningOutOfMemoryGivesNoEffectAndNoException)
{
    // Each entry called with its allocations failing after 0, 1, 2... of them, until one
    // makes the effect; in a child, where the entry makes the framework's first instance.
    const d1test::GuardedChild child = d1test::runChildWithin(std::chrono::minutes(1), [](int fd) {
        void* library = dlopen(getPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        std::string report;
        for (const char* name : { "VSTPluginMain", "main_macho", "CreateEngine" })
        {
            auto entry = reinterpret_cast<EntryFunction>(dlsym(library, name));
            // allowed is how many allocations succeed before the next one is refused. The search
            // stops at the first count where nothing was refused, and is capped at a million.
            for (int64_t allowed = 0; entry != nullptr && allowed < 1000000; ++allowed)
            {
                AEffect* effect = nullptr;
                bool refused = true;
                try
                {
                    // The guard ends with the try block, so the effClose below runs with
                    // allocations working again.
                    const d1framework::test::FailingAllocations failing(allowed);
                    effect = entry(&versionTwoFourHost);
                    // If an exception escapes, refused stays true and the next count is tried.
                    refused = failing.anyRefused();
                }
                catch (...)
                {
                    report += std::string(name) + ": an exception left it when allocation "
                              + std::to_string(allowed + 1) + " failed\n";
                }
                // An effect made despite a refused allocation is closed as well, so no attempt
                // leaves an instance behind.
                if (effect != nullptr)
                    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
                // No refusal means the entry got every allocation it asked for, so larger counts
                // cannot change the outcome. For example, an entry that needs 7 allocations is
                // tried with counts 0 to 6, each refusing one, and count 7 is the last.
                if (!refused)
                {
                    if (effect == nullptr)
                        report += std::string(name) + ": no effect with every allocation it asked for\n";
                    break;
                }
            }
        }
        // The child succeeds only if the whole report is written; an empty report writes nothing.
        return d1test::writeAll(fd, report.data(), report.size());
    });
    EXPECT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the calls did not end within a minute")
                                   << ": " << child.errors.substr(0, 2000);
    EXPECT_EQ(child.output, "");
}

TEST_F(LoadedPlugin, EffectRecordDescribesTheChorus)
{
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 11);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    // 0x31 is 0x01 (has editor) plus 0x10 (replacing) plus 0x20 (program chunks), the standard
    // VST2 flag bits.
    EXPECT_EQ(effect->flags, 0x31); // has editor, replacing, program chunks
    EXPECT_EQ(effect->uniqueID, fourCharacterCode('W', 'v', 'D', 'r'));
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), 0);
}

TEST_F(LoadedPlugin, NamesFitTheHostsBuffers)
{
    struct Case
    {
        std::int32_t opcode;
        const char* expected;
        size_t bound;
    };
    // Each text must fit its host buffer with its terminator: "Wavendrift" takes 11 of 32 bytes.
    const Case cases[] = {
        { effGetEffectName, "Wavendrift", 32 },
        { effGetVendorString, "Pelmora Sound Laboratories", 64 },
        { effGetProductString, "Wavendrift", 64 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        GuardedText buffer;
        // Each string query answers 1 when it wrote its text.
        EXPECT_EQ(plugin.dispatch(c.opcode, 0, 0, buffer.bytes), 1);
        EXPECT_EQ(buffer.text(), c.expected);
        EXPECT_TRUE(buffer.keptWithin(c.bound));
    }
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 0x01000100);
}

TEST_F(LoadedPlugin, CanDoAnswers)
{
    struct Case
    {
        const char* ability;
        intptr_t answer;
    };
    // Only the event and MIDI abilities and receiving time info are claimed; an empty ability
    // string answers 0.
    const Case cases[] = {
        { "sendVstEvents", 1 },     { "receiveVstEvents", 1 },   { "sendVstMidiEvent", 1 },
        { "receiveVstMidiEvent", 1 }, { "receiveVstTimeInfo", 1 }, { "sendVstTimeInfo", 0 },
        { "bypass", 0 },            { "", 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ability);
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, const_cast<char*>(c.ability)), c.answer);
    }
    // A null ability pointer must also answer 0.
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(LoadedPlugin, ParameterNamesAndDefaultTexts)
{
    struct Case
    {
        const char* name;
        float value;
        const char* display;
    };
    // Listed in index order, so cases[i] describes parameter i; value is the normalized default
    // and display its text.
    const Case cases[] = {
        { "Size", 0.4f, "40.0%" },
        { "Wrath", 0.5f, "50.0%" },
        { "Agility", 0.4f, "40.0%" },
        { "Strength", 0.4f, "40.0%" },
        { "Motion", 0.3f, "30.0%" },
        { "Speed", 0.3f, "30.0%" },
        { "Spindlewarp Mode", 0.0f, "Off" },
        { "Low Pass Freq", 1.0f, "22000.0Hz" },
        { "High Pass Freq", 0.0f, "HP Off" },
        { "Dry/Wet", 0.5f, "50.0% Dry / 50.0% Wet" },
        { "Widen", 0.1f, "10.0%" },
    };
    // Keeps cases[i] below inside the table if the parameter count ever differs.
    ASSERT_EQ(effect->numParams, static_cast<int>(std::size(cases)));
    for (int i = 0; i < effect->numParams; ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        GuardedText name, display, label;
        plugin.dispatch(effGetParamName, i, 0, name.bytes);
        plugin.dispatch(effGetParamDisplay, i, 0, display.bytes);
        plugin.dispatch(effGetParamLabel, i, 0, label.bytes);
        EXPECT_EQ(name.text(), c.name);
        EXPECT_EQ(display.text(), c.display);
        // A label that is left empty while display carries the unit means hosts that join the two
        // show the unit once.
        EXPECT_EQ(label.text(), ""); // the unit is part of the display text
        EXPECT_TRUE(name.keptWithin(24));
        EXPECT_TRUE(display.keptWithin(24));
        // Compared exactly: the stored default must be the very float shown in the table.
        EXPECT_EQ(effect->getParameter(effect, i), c.value);
    }
}

TEST_F(LoadedPlugin, DisplayTextsAtEdgeValues)
{
    struct Case
    {
        int index;
        float value;
        const char* display;
    };
    // The cases run in order on one instance, each setParameter changing the value before its
    // display is read. For index 8, 0 is "HP Off", but even the smallest positive float already
    // shows 12.0Hz.
    const Case cases[] = {
        { 8, 0.0f, "HP Off" },
        { 8, std::numeric_limits<float>::denorm_min(), "12.0Hz" },
        { 8, 1.0f, "1090.0Hz" },
        { 7, 0.0f, "714.0Hz" },
        { 6, 0.5f, "On" },
        { 6, 0.4999f, "Off" },
        { 9, 0.25f, "75.0% Dry / 25.0% Wet" },
        { 9, 0.0f, "100.0% Dry / 0.0% Wet" },
        { 0, 1.0f, "100.0%" },
        { 0, -0.0f, "0.0%" },
        { 9, -0.0f, "100.0% Dry / 0.0% Wet" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.display);
        effect->setParameter(effect, c.index, c.value);
        EXPECT_EQ(plugin.getParameterDisplay(c.index), c.display);
    }
}

TEST_F(LoadedPlugin, OnlyIndicesZeroToTenExist)
{
    // Every real parameter must come through the out-of-range writes unchanged.
    const std::vector<float> before = getAllParameters();
    // Near misses (-1, 11) next to the extremes of int.
    for (const int index : { -1, -2, -1000, INT_MIN, 11, 12, 1000, INT_MAX })
    {
        SCOPED_TRACE(index);
        effect->setParameter(effect, index, 0.9f);
        EXPECT_EQ(effect->getParameter(effect, index), 0.0f);
        GuardedText name, display;
        plugin.dispatch(effGetParamName, index, 0, name.bytes);
        plugin.dispatch(effGetParamDisplay, index, 0, display.bytes);
        // An empty text means the effect wrote a terminator at byte 0, because the non-zero marker
        // would otherwise show.
        EXPECT_EQ(name.text(), "");
        EXPECT_EQ(display.text(), "");
    }
    EXPECT_EQ(getAllParameters(), before);
}

TEST_F(LoadedPlugin, HostValuesAreClampedAndNaNIgnored)
{
    struct Case
    {
        float sent;
        float stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Values outside 0 to 1, infinities included, are clamped to the nearer end.
    const Case cases[] = {
        { 0.25f, 0.25f }, { -0.5f, 0.0f }, { 1.5f, 1.0f }, { inf, 1.0f }, { -inf, 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sent);
        effect->setParameter(effect, 0, c.sent);
        EXPECT_EQ(effect->getParameter(effect, 0), c.stored);
    }
    effect->setParameter(effect, 0, 0.7f);
    effect->setParameter(effect, 0, std::numeric_limits<float>::quiet_NaN());
    // A NaN is dropped, so the earlier 0.7 stays.
    EXPECT_EQ(effect->getParameter(effect, 0), 0.7f);
    // A negative zero is stored as zero: no "-0.0%" on display, no -0 in a saved chunk.
    effect->setParameter(effect, 0, -0.0f);
    // signbit is needed because EXPECT_EQ would pass for -0.0f, which compares equal to 0.0f.
    EXPECT_FALSE(std::signbit(effect->getParameter(effect, 0)));
}

TEST_F(LoadedPlugin, IdleAndEditorCalls)
{
    EXPECT_EQ(plugin.dispatch(effIdle), 0);
    EXPECT_EQ(plugin.dispatch(effEditIdle), 0);
    // The editor object answers before any open with the size the editor opens at (half the
    // background: the fixture's data folder holds no size file); an open without a host
    // window is refused.
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);
    // effEditGetRect stores a pointer to the effect's rectangle through the address passed in ptr.
    ERect* rect = nullptr;
    EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 900);
    EXPECT_EQ(rect->bottom - rect->top, 500);
    // No window handle is passed here (ptr is null), so the open must answer 0.
    EXPECT_EQ(plugin.dispatch(effEditOpen), 0);
    EXPECT_EQ(plugin.dispatch(effEditClose), 0);
}

// The chorus knows no vendor-specific request, including those of the AU wrapper's
// extension (silent input and output, value texts).
TEST_F(LoadedPlugin, VendorSpecificRequestsAreAnsweredZero)
{
    // Packs the first four characters with the first one in the top byte; the fifth array element,
    // the terminator, is ignored.
    auto code = [](const char (&chars)[5]) {
        return static_cast<int32_t>((static_cast<uint32_t>(chars[0]) << 24) | (static_cast<uint32_t>(chars[1]) << 16)
                                    | (static_cast<uint32_t>(chars[2]) << 8) | static_cast<uint32_t>(chars[3]));
    };
    char text[64] = "0.5";
    float value = 0.5f;
    struct Case
    {
        int32_t index;
        intptr_t value;
        void* ptr;
    };
    // The last case is a plain zero request with no pointer.
    const Case cases[] = {
        { code("tHi!"), 0, nullptr }, { code("tI00"), 1, nullptr }, { code("tO00"), 0, nullptr },
        { code("tV2S"), 3, text },    { code("tS2V"), 3, &value },  { 0, 0, nullptr },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(plugin.dispatch(effVendorSpecific, c.index, c.value, c.ptr, 0.5f), 0);
    }
}

TEST(PluginInstances, TwoSideBySideClosedInEitherOrder)
{
    const StereoBuffer input = makePluckedChord(44100.0, 0.1);
    // Each pass closes a different instance first, so both orders of teardown are checked.
    for (const bool closeFirstOneFirst : { true, false })
    {
        SCOPED_TRACE(closeFirstOneFirst);
        HostedPlugin first, second;
        std::string error;
        ASSERT_TRUE(first.load(getPluginPath(), error)) << error;
        ASSERT_TRUE(second.load(getPluginPath(), error)) << error;
        first.start(44100.0, 256);
        second.start(44100.0, 256);
        renderInBlocks(first.getEffect(), input, { 256 });
        renderInBlocks(second.getEffect(), input, { 256 });

        HostedPlugin& closed = closeFirstOneFirst ? first : second;
        HostedPlugin& remaining = closeFirstOneFirst ? second : first;
        closed.unload();
        // Unloading one instance must leave isPluginLoaded() true while the other still lives.
        EXPECT_TRUE(isPluginLoaded());
        const StereoBuffer output = renderInBlocks(remaining.getEffect(), input, { 256 });
        // A non-zero left sample shows that the remaining instance still processes after its
        // sibling is gone.
        EXPECT_TRUE(std::any_of(output.left.begin(), output.left.end(), [](float s) { return s != 0.0f; }));
        EXPECT_EQ(remaining.getEffectName(), "Wavendrift");
        EXPECT_EQ(remaining.dispatch(effIdle), 0);
        remaining.unload();
    }
}

TEST(PluginInstances, CreatedAndClosedOnManyThreads)
{
    // Keeps the executable loaded, so the threads share one instance counter.
    HostedPlugin keeper;
    std::string error;
    ASSERT_TRUE(keeper.load(getPluginPath(), error)) << error;

    // Atomic because all four threads count into it.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    // Four threads each load 10 instances in turn; each instance goes out of scope at the end of
    // its iteration.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&failures] {
            for (int i = 0; i < 10; ++i)
            {
                HostedPlugin instance;
                std::string threadError;
                if (!instance.load(getPluginPath(), threadError) || instance.getEffectName() != "Wavendrift")
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The keeper must still answer after all 40 instances on other threads have come and gone.
    EXPECT_EQ(keeper.getEffectName(), "Wavendrift");
}
