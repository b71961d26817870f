/*
 * Tests AudioEffect's dispatcher and helpers through the AEffect record, as a host calls them. The
 * tests cover lifecycle and close; program, rate and block-size opcodes; editor opcodes; pointer
 * opcodes and null pointers; calls to the host; flag and field setters; unit-to-text helpers; and
 * an effect closed by the host from inside a call the effect made to it. LoggingEffect and
 * LoggingEditor append each call they get to one shared eventLog, which SetUp clears, so tests can
 * compare the call order. TearDown closes any effect still set and expects no PlainTestEffect to
 * be alive; tests in which the host closes the effect set effect to null first.
 */
#include "framework/plugin/vst2/AudioEffect.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Mutex.h"

#include "framework/plugin/vst2/PlainTestEffect.h"
#include "framework/plugin/vst2/RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A function-local static shared by every effect and editor in the file; cleared in SetUp, and
// again inside tests that loop.
std::vector<std::string>& eventLog()
{
    static std::vector<std::string> log;
    return log;
}

/** Logs the lifecycle and parameter calls that reach it. */
class LoggingEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;
    // Logs its destruction, so the close test can see that the effect goes before its editor.
    ~LoggingEffect() override { eventLog().push_back("destroyed"); }

    void open() override { eventLog().push_back("open"); }
    void close() override { eventLog().push_back("close"); }
    void suspend() override { eventLog().push_back("suspend"); }
    void resume() override { eventLog().push_back("resume"); }
    void setParameter(std::int32_t index, float value) override
    {
        eventLog().push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    // Answers 0.25 per index step, so index 3 gives 0.75 and index 2 gives 0.5.
    float getParameter(std::int32_t index) override { return 0.25f * static_cast<float>(index); }
    void process(float**, float**, std::int32_t frames) override
    {
        eventLog().push_back("process " + std::to_string(frames));
    }
    // Doubles the first channel only and logs nothing, so the log keeps just the calls under test.
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) override
    {
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[0][i] = inputs[0][i] * 2.0f;
    }
    void processDoubleReplacing(double**, double**, std::int32_t frames) override
    {
        eventLog().push_back("processDouble " + std::to_string(frames));
    }
};

/** An editor that logs what the dispatcher asks of it. */
class LoggingEditor : public AEffEditor
{
public:
    explicit LoggingEditor(AudioEffect* owner) : AEffEditor(owner) {}
    ~LoggingEditor() override { eventLog().push_back("editor destroyed"); }

    // Hands out its own rect without checking the pointer; the editor test checks that the
    // dispatcher answers 0 for a null one.
    bool getRect(ERect** rectangle) override
    {
        *rectangle = &rect;
        return true;
    }
    bool open(void* parent) override
    {
        eventLog().push_back("editor open");
        systemWindow = parent;
        // Opens only with a parent window, and the dispatcher passes this answer back to the host.
        return parent != nullptr;
    }
    void close() override { eventLog().push_back("editor close"); }
    void idle() override { eventLog().push_back("editor idle"); }

    ERect rect { 0, 0, 300, 400 };
};

/** Overrides the operations that write into or read from the host's pointer
    without checking it, as a real effect's overrides do. */
class TextEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;

    void setProgramName(char* name) override { lastProgramName = name; }
    void getProgramName(char* name) override { std::strcpy(name, "Program"); }
    // The parameter texts end with the parameter's number, to show which one was asked for.
    void getParameterLabel(std::int32_t index, char* label) override
    {
        std::strcpy(label, ("dB" + std::to_string(index)).c_str());
    }
    void getParameterDisplay(std::int32_t index, char* text) override
    {
        std::strcpy(text, ("-6.0 " + std::to_string(index)).c_str());
    }
    void getParameterName(std::int32_t index, char* text) override
    {
        std::strcpy(text, ("Gain" + std::to_string(index)).c_str());
    }
    std::int32_t getChunk(void** data, bool isPreset) override
    {
        *data = chunk;
        return isPreset ? 2 : static_cast<std::int32_t>(sizeof(chunk)); // a preset keeps only half
    }
    std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset) override
    {
        std::memcpy(chunk, data, static_cast<std::size_t>(byteSize));
        return isPreset ? 2 : 1;
    }

    std::string lastProgramName;
    // Starts as 1, 2, 3, 4 and is overwritten by effSetChunk.
    unsigned char chunk[4] = { 1, 2, 3, 4 };
};

class AudioEffectHost : public RecordingHost
{
protected:
    void SetUp() override
    {
        RecordingHost::SetUp();
        eventLog().clear();
    }
    void TearDown() override
    {
        // Closing here covers tests that stop early.
        if (effect != nullptr)
            close(effect);
        // Every effect made in a test, including ones made on the stack, must be gone by now.
        EXPECT_EQ(0, PlainTestEffect::liveInstances());
        RecordingHost::TearDown();
    }

    // Creates the effect with new and keeps its record in effect; effClose through that record
    // deletes it.
    template <typename Effect>
    Effect* make(AudioMasterCallback master = audioMaster, std::int32_t numPrograms = 1)
    {
        auto* made = new Effect(master, numPrograms);
        effect = made->getAeffect();
        return made;
    }

    AEffect* effect = nullptr;
};
} // namespace

TEST_F(AudioEffectHost, EffCloseRunsCloseThenDeletesTheEffectAndItsEditor)
{
    LoggingEffect* object = make<LoggingEffect>();
    object->setEditor(new LoggingEditor(object));
    ASSERT_EQ(1, PlainTestEffect::liveInstances());

    EXPECT_EQ(0, dispatch(effect, effOpen));
    // By the time close returns, both the effect and the editor set on it are gone.
    EXPECT_EQ(1, close(effect)) << "the record's dispatcher answers 1 for effClose";

    EXPECT_EQ(0, PlainTestEffect::liveInstances());
    EXPECT_EQ((std::vector<std::string> { "open", "close", "destroyed", "editor destroyed" }), eventLog());
}

TEST_F(AudioEffectHost, EffCloseDeletesAnEffectWhoseCloseDoesNothing)
{
    make<PlainTestEffect>();
    EXPECT_EQ(1, close(effect));
    EXPECT_EQ(0, PlainTestEffect::liveInstances());
}

TEST_F(AudioEffectHost, RecordEntryFunctionsReachTheEffect)
{
    make<LoggingEffect>();
    setParameter(effect, 2, 0.5f);
    EXPECT_FLOAT_EQ(0.75f, getParameter(effect, 3));

    float input[3] = { 1.0f, 2.0f, 3.0f };
    float output[3] = {};
    float* inputs[] = { input };
    float* outputs[] = { output };
    // Each record entry reaches its override: 3.0 doubled gives 6.0 in output[2], and
    // getParameter(3) gives 0.75.
    processReplacing(effect, inputs, outputs, 3);
    EXPECT_EQ(6.0f, output[2]);

    effect->process(effect, inputs, outputs, 5);
    // Null buffers are fine here, since this override only logs.
    effect->processDoubleReplacing(effect, nullptr, nullptr, 7);
    EXPECT_EQ((std::vector<std::string> { "setParameter 2 0.500000", "process 5", "processDouble 7" }), eventLog());
}

TEST_F(AudioEffectHost, EffSetProgramAcceptsOnlyExistingPrograms)
{
    make<PlainTestEffect>(audioMaster, 4);
    struct Case
    {
        std::intptr_t value;
        std::int32_t expectedProgram;
    };
    // With four programs, only 0 to 3 are taken. A refused value leaves the previous program in
    // place, so each row's expectation carries over from the row before it.
    const Case cases[] = {
        { 3, 3 }, // the last program
        { 4, 3 }, // numPrograms: refused
        { -1, 3 }, // negative: refused
        { 1, 1 },
        { std::intptr_t(1) << 32, 1 }, // would wrap to 0 as an int32: refused
        { 0, 0 },
        { std::numeric_limits<std::intptr_t>::min(), 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // effSetProgram answers 0 whether the program is taken or refused.
        EXPECT_EQ(0, dispatch(effect, effSetProgram, 0, c.value));
        EXPECT_EQ(c.expectedProgram, dispatch(effect, effGetProgram));
    }
}

TEST_F(AudioEffectHost, EffMainsChangedSuspendsOnZeroAndResumesOnAnythingElse)
{
    make<LoggingEffect>();
    dispatch(effect, effMainsChanged, 0, 1);
    dispatch(effect, effMainsChanged, 0, 0);
    // Any non-zero value, even -1, resumes.
    dispatch(effect, effMainsChanged, 0, -1);
    EXPECT_EQ((std::vector<std::string> { "resume", "suspend", "resume" }), eventLog());
}

TEST_F(AudioEffectHost, SampleRateAndBlockSizeOpcodesStoreTheirValues)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    // Defaults are 44100 Hz and 1024 frames before the host sets either one.
    EXPECT_EQ(44100.0f, object->getSampleRate());
    EXPECT_EQ(1024, object->getBlockSize());
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effect, effSetBlockSize, 0, 256);
    EXPECT_EQ(48000.0f, object->getSampleRate());
    EXPECT_EQ(256, object->getBlockSize());
}

TEST_F(AudioEffectHost, EditorOpcodesReachTheEditor)
{
    LoggingEffect* object = make<LoggingEffect>();
    auto* editor = new LoggingEditor(object);
    object->setEditor(editor);
    // Setting an editor raises the has-editor flag beside can-replacing; setting null clears it
    // again.
    EXPECT_EQ(effFlagsHasEditor | effFlagsCanReplacing, effect->flags);
    EXPECT_EQ(editor, object->getEditor());

    ERect* rect = nullptr;
    EXPECT_EQ(1, dispatch(effect, effEditGetRect, 0, 0, &rect));
    EXPECT_EQ(&editor->rect, rect);
    int parentWindow = 0;
    EXPECT_EQ(1, dispatch(effect, effEditOpen, 0, 0, &parentWindow)) << "the editor's own answer";
    EXPECT_EQ(0, dispatch(effect, effEditOpen, 0, 0, nullptr)) << "the editor's own answer";
    EXPECT_EQ(0, dispatch(effect, effEditIdle));
    EXPECT_EQ(0, dispatch(effect, effEditClose));
    EXPECT_EQ((std::vector<std::string> { "editor open", "editor open", "editor idle", "editor close" }),
              eventLog());

    EXPECT_EQ(0, dispatch(effect, effEditGetRect)) << "a null pointer is never written through";

    // The test deletes the detached editor itself. After that, effEditGetRect answers 0 even with
    // a valid pointer.
    object->setEditor(nullptr);
    delete editor;
    EXPECT_EQ(effFlagsCanReplacing, effect->flags);
    EXPECT_EQ(0, dispatch(effect, effEditGetRect, 0, 0, &rect));
}

TEST_F(AudioEffectHost, PointerOpcodesReachTheEffectWithTheHostsPointer)
{
    TextEffect* object = make<TextEffect>();
    char text[64] = {};
    struct Case
    {
        std::int32_t opcode;
        const char* expected;
    };
    const Case cases[] = {
        { effGetProgramName, "Program" },
        { effGetParamLabel, "dB3" },
        { effGetParamDisplay, "-6.0 3" },
        { effGetParamName, "Gain3" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        // Each opcode answers 0 and writes into the host's buffer, which is reused from case to
        // case.
        EXPECT_EQ(0, dispatch(effect, c.opcode, 3, 0, text));
        EXPECT_STREQ(c.expected, text);
    }

    char name[] = "Chorus";
    dispatch(effect, effSetProgramName, 0, 0, name);
    EXPECT_EQ("Chorus", object->lastProgramName);

    void* data = nullptr;
    // For a bank (index 0), the answer is the full 4 bytes, and data points at the effect's own
    // chunk.
    EXPECT_EQ(4, dispatch(effect, effGetChunk, 0, 0, &data));
    EXPECT_EQ(object->chunk, data);
    EXPECT_EQ(2, dispatch(effect, effGetChunk, 1, 0, &data)) << "index != 0 means a preset";
    unsigned char newChunk[4] = { 9, 8, 7, 6 };
    // effSetChunk passes value as the size and ptr as the data, and answers what the effect's
    // setChunk returns.
    EXPECT_EQ(1, dispatch(effect, effSetChunk, 0, 4, newChunk));
    EXPECT_EQ(2, dispatch(effect, effSetChunk, 1, 4, newChunk)) << "index != 0 means a preset";
    EXPECT_EQ(0, std::memcmp(newChunk, object->chunk, 4));
}

TEST_F(AudioEffectHost, PointerOpcodesNeverUseANullPointer)
{
    // TextEffect's overrides would crash on a null pointer: the dispatcher must not call them.
    TextEffect* object = make<TextEffect>();
    object->setEditor(new LoggingEditor(object));
    for (const std::int32_t opcode : { effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                                       effGetParamName, effEditGetRect, effGetChunk, effSetChunk })
    {
        SCOPED_TRACE(opcode);
        // A value of 4 gives each call a plausible size, so only the null pointer keeps these
        // calls out.
        EXPECT_EQ(0, dispatch(effect, opcode, 0, 4, nullptr));
    }
    // The null name was never passed on to setProgramName.
    EXPECT_EQ("", object->lastProgramName);

    unsigned char bytes[4] = {};
    EXPECT_EQ(0, dispatch(effect, effSetChunk, 0, -1, bytes)) << "a negative size is refused";
    EXPECT_EQ(0, dispatch(effect, effSetChunk, 0, std::intptr_t(1) << 32, bytes)) << "a size beyond 32 bits too";
}

TEST_F(AudioEffectHost, DefaultTextOperationsWriteAnEmptyText)
{
    make<PlainTestEffect>();
    for (const std::int32_t opcode : { effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName })
    {
        SCOPED_TRACE(opcode);
        // Starts from "xxxxxxx", so an empty text shows as a zero first byte.
        char text[8] = "xxxxxxx";
        EXPECT_EQ(0, dispatch(effect, opcode, 0, 0, text));
        EXPECT_EQ(0, text[0]);
    }
}

namespace
{
// Each row holds the helper to call, the request the host must receive, the host's answer, the
// helper's result with that answer, and its result for an effect with no host callback.
struct HostCallCase
{
    const char* name;
    std::intptr_t (*call)(AudioEffect&);
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    float opt;
    std::intptr_t hostAnswer;
    std::intptr_t expected;
    std::intptr_t expectedWithoutHost;
};

// getMasterVersion falls back to 1 both without a host and when the host answers 0. The pin
// helpers invert the host's answer, so 0 means connected, and they report connected when there is
// no host. isInputConnected sends value 0, and isOutputConnected sends value 1.
const HostCallCase audioEffectHostCalls[] = {
    { "getMasterVersion", [](AudioEffect& e) -> std::intptr_t { return e.getMasterVersion(); }, audioMasterVersion,
      0, 0, 0.0f, 2400, 2400, 1 },
    { "getMasterVersion of a host answering 0", [](AudioEffect& e) -> std::intptr_t { return e.getMasterVersion(); },
      audioMasterVersion, 0, 0, 0.0f, 0, 1, 1 },
    { "getCurrentUniqueId", [](AudioEffect& e) -> std::intptr_t { return e.getCurrentUniqueId(); },
      audioMasterCurrentId, 0, 0, 0.0f, 0x57764472, 0x57764472, 0 },
    { "masterIdle",
      [](AudioEffect& e) -> std::intptr_t {
          e.masterIdle();
          return 0;
      },
      audioMasterIdle, 0, 0, 0.0f, 1, 0, 0 },
    { "isInputConnected (connected)", [](AudioEffect& e) -> std::intptr_t { return e.isInputConnected(3); },
      audioMasterPinConnected, 3, 0, 0.0f, 0, 1, 1 },
    { "isInputConnected (not connected)", [](AudioEffect& e) -> std::intptr_t { return e.isInputConnected(3); },
      audioMasterPinConnected, 3, 0, 0.0f, 1, 0, 1 },
    { "isOutputConnected (connected)", [](AudioEffect& e) -> std::intptr_t { return e.isOutputConnected(1); },
      audioMasterPinConnected, 1, 1, 0.0f, 0, 1, 1 },
    { "isOutputConnected (not connected)", [](AudioEffect& e) -> std::intptr_t { return e.isOutputConnected(1); },
      audioMasterPinConnected, 1, 1, 0.0f, 1, 0, 1 },
};
} // namespace

TEST_F(AudioEffectHost, HostCallsSendTheirRequestAndReadTheAnswer)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    // No host callback: every helper must answer without calling one.
    PlainTestEffect withoutHost(nullptr);
    for (const HostCallCase& c : audioEffectHostCalls)
    {
        SCOPED_TRACE(c.name);
        calls.clear();
        answers.clear();
        // answers is cleared so that only this row's answer is set.
        answer(c.opcode, c.hostAnswer);

        EXPECT_EQ(c.expected, c.call(*object));
        // Each helper makes exactly one host call, with a null pointer.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(effect, calls[0].effect);
        EXPECT_EQ(c.opcode, calls[0].opcode);
        EXPECT_EQ(c.index, calls[0].index);
        EXPECT_EQ(c.value, calls[0].value);
        EXPECT_EQ(nullptr, calls[0].ptr);
        EXPECT_EQ(c.opt, calls[0].opt);

        EXPECT_EQ(c.expectedWithoutHost, c.call(withoutHost));
    }
}

TEST_F(AudioEffectHost, SetParameterAutomatedSetsTheParameterThenTellsTheHost)
{
    LoggingEffect* object = make<LoggingEffect>();
    responder = [](const Call& call) -> std::intptr_t {
        eventLog().push_back("host " + std::to_string(call.opcode));
        return 0;
    };
    // The parameter is set on the effect before the host hears of it. The logged host call is
    // opcode 0, with the index and value in index and opt. Without a host, only the set happens.
    object->setParameterAutomated(5, 0.25f);
    EXPECT_EQ((std::vector<std::string> { "setParameter 5 0.250000", "host 0" }), eventLog());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(5, calls[0].index);
    EXPECT_EQ(0.25f, calls[0].opt);

    eventLog().clear();
    LoggingEffect withoutHost(nullptr);
    withoutHost.setParameterAutomated(1, 1.0f);
    EXPECT_EQ((std::vector<std::string> { "setParameter 1 1.000000" }), eventLog());
}

TEST_F(AudioEffectHost, FieldAndFlagSettersChangeOnlyTheirOwnPartOfTheRecord)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    struct FlagCase
    {
        const char* name;
        void (*set)(PlainTestEffect&, bool);
        std::int32_t bit;
    };
    const FlagCase flagCases[] = {
        { "canProcessReplacing", [](PlainTestEffect& e, bool s) { e.canProcessReplacing(s); }, 0x10 },
        { "canDoubleReplacing", [](PlainTestEffect& e, bool s) { e.canDoubleReplacing(s); }, 0x1000 },
        { "programsAreChunks", [](PlainTestEffect& e, bool s) { e.programsAreChunks(s); }, 0x20 },
        { "isSynth", [](PlainTestEffect& e, bool s) { e.isSynth(s); }, 0x100 },
        { "noTail", [](PlainTestEffect& e, bool s) { e.noTail(s); }, 0x200 },
        { "hasVu", [](PlainTestEffect& e, bool s) { e.hasVu(s); }, 0x4 },
        { "hasClip", [](PlainTestEffect& e, bool s) { e.hasClip(s); }, 0x2 },
        { "canMono", [](PlainTestEffect& e, bool s) { e.canMono(s); }, 0x8 },
        { "wantAsyncOperation", [](PlainTestEffect& e, bool s) { e.wantAsyncOperation(s); }, 0x400 },
        { "hasExternalBuffer", [](PlainTestEffect& e, bool s) { e.hasExternalBuffer(s); }, 0x800 },
    };
    for (const FlagCase& c : flagCases)
    {
        SCOPED_TRACE(c.name);
        // Each bit is toggled once with all other bits clear and once with all set, showing that
        // the setter changes only its own bit.
        for (const std::int32_t others : { 0, ~0 })
        {
            effect->flags = others;
            c.set(*object, true);
            EXPECT_EQ(others | c.bit, effect->flags);
            c.set(*object, false);
            EXPECT_EQ(others & ~c.bit, effect->flags);
        }
    }
    effect->flags = 0;
    object->canProcessReplacing();
    EXPECT_EQ(0x10, effect->flags) << "a flag setter without argument sets its bit";

    object->setUniqueID(0x57764472);
    object->setNumInputs(2);
    object->setNumOutputs(6);
    object->setInitialDelay(128);
    object->setRealtimeQualities(3);
    object->setOfflineQualities(4);
    EXPECT_EQ(0x57764472, effect->uniqueID);
    EXPECT_EQ(2, effect->numInputs);
    EXPECT_EQ(6, effect->numOutputs);
    EXPECT_EQ(128, effect->initialDelay);
    EXPECT_EQ(3, effect->realQualities);
    EXPECT_EQ(4, effect->offQualities);
    EXPECT_TRUE(calls.empty()) << "setters never call the host";
}

namespace
{
enum class Helper
{
    dB,
    hz,
    ms,
    floatText,
    intText
};

struct TextCase
{
    Helper helper;
    double value;
    const char* expected;
};

// Each value goes through float before formatting, so rows like 12345678.5 hold what a float keeps
// of them. floatText truncates, keeps every integer digit, and writes Huge! from 1e8 up, from -1e7
// down, and for infinity and NaN. dB gives -oo at or below 0 and 20 times log10 otherwise, so 10
// gives 20. hz and ms turn a sample count into frequency or time at the effect's sample rate.
const TextCase textCases[] = {
    { Helper::floatText, 1.5, "1.500000" },
    { Helper::floatText, -2.25, "-2.25000" },
    { Helper::floatText, 0.0, "0.000000" },
    { Helper::floatText, 0.1, "0.100000" },
    { Helper::floatText, 0.1234567, "0.123456" }, // truncated, not rounded
    { Helper::floatText, 1234567.5, "1234567." }, // the digits fill the budget: no fraction
    { Helper::floatText, 12345678.5, "12345678." }, // every integer digit stays
    { Helper::floatText, 99999992.0, "99999992." },
    { Helper::floatText, -9999999.0, "-9999999." },
    { Helper::floatText, 1e8, "Huge!" },
    { Helper::floatText, 100000000.0, "Huge!" },
    { Helper::floatText, -10000000.0, "Huge!" },
    { Helper::floatText, std::numeric_limits<double>::infinity(), "Huge!" },
    { Helper::floatText, std::numeric_limits<double>::quiet_NaN(), "Huge!" },
    { Helper::dB, 0.0, "-oo" },
    { Helper::dB, -1.0, "-oo" },
    { Helper::dB, 1.0, "0.000000" },
    { Helper::dB, 10.0, "20.00000" },
    { Helper::hz, 0.0, "0.000000" },
    { Helper::hz, 441.0, "100.0000" }, // 44100 Hz / 441 samples
    { Helper::ms, 441.0, "10.00000" },
    { Helper::ms, 44100.0, "1000.000" },
    { Helper::intText, -42, "-42" },
    { Helper::intText, 0, "0" },
    { Helper::intText, 7, "7" },
    { Helper::intText, 99999999, "99999999" },
    { Helper::intText, -99999999, "-99999999" },
    { Helper::intText, 100000000, "Huge!" },
    { Helper::intText, -100000000, "Huge!" },
    { Helper::intText, std::numeric_limits<std::int32_t>::min(), "Huge!" },
};
} // namespace

TEST_F(AudioEffectHost, UnitToTextHelpers)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    for (const TextCase& c : textCases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.helper)) + " of " + std::to_string(c.value));
        char text[32];
        // Filling with x shows any byte the helper leaves unwritten.
        std::memset(text, 'x', sizeof(text));
        const auto value = static_cast<float>(c.value);
        switch (c.helper)
        {
        // A maxLen of 24 is wider than any expected text, so no row here is cut.
        case Helper::dB: object->dB2string(value, text, 24); break;
        case Helper::hz: object->Hz2string(value, text, 24); break;
        case Helper::ms: object->ms2string(value, text, 24); break;
        case Helper::floatText: object->float2string(value, text, 24); break;
        case Helper::intText: object->int2string(static_cast<std::int32_t>(c.value), text, 24); break;
        }
        EXPECT_STREQ(c.expected, text);
    }
}

TEST_F(AudioEffectHost, UnitToTextCutsTheTextToMaxLenAndTerminatesAtMaxLen)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    char text[8];
    std::memset(text, 'x', sizeof(text));
    // With maxLen 4, four characters are kept and the terminator lands at text[4], leaving text[5]
    // untouched.
    object->float2string(1.5f, text, 4);
    EXPECT_STREQ("1.50", text);
    EXPECT_EQ('x', text[5]) << "nothing is written beyond text[maxLen]";

    std::memset(text, 'x', sizeof(text));
    object->int2string(12345, text, 2);
    EXPECT_STREQ("12", text);

    char full[16];
    // The 9-character "12345678." cut at 8 keeps the digits and loses the point.
    object->float2string(12345678.5f, full, 8);
    EXPECT_STREQ("12345678", full) << "the usual 8-character buffer keeps the leading digits";

    std::memset(text, 'x', sizeof(text));
    // maxLen 0 writes only the terminator at text[0]; a negative maxLen or a null text writes
    // nothing.
    object->dB2string(0.0f, text, 0);
    EXPECT_EQ(0, text[0]);
    EXPECT_EQ('x', text[1]);
    object->dB2string(0.0f, text, -1); // nothing to write into: no write at all
    object->dB2string(0.0f, nullptr, 8);
    EXPECT_EQ('x', text[1]);
}

TEST_F(AudioEffectHost, HzAndMsFollowTheSampleRate)
{
    PlainTestEffect* object = make<PlainTestEffect>();
    // At 48000 Hz, 480 samples are 100 Hz and 10 ms.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    char text[16];
    object->Hz2string(480.0f, text, 8);
    EXPECT_STREQ("100.0000", text);
    object->ms2string(480.0f, text, 8);
    EXPECT_STREQ("10.00000", text);
}

namespace
{
/** On effOpen, a gesture the host hears of: a begin, then an end. */
class GestureOnOpenEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;

    void open() override
    {
        beginEdit(1);
        // Checked right after beginEdit returns, during which the host has already closed the
        // effect.
        aliveAfterTheHostsCall = liveInstances() == 1;
        endEdit(1);
    }

    static bool aliveAfterTheHostsCall;
};

bool GestureOnOpenEffect::aliveAfterTheHostsCall = false;
} // namespace

// A host that closes the effect from inside a call the effect made to it: the effect's code
// below that call still runs on a live effect, which goes once the host's outermost call
// returns, and the host hears nothing more from it after its effClose.
TEST_F(AudioEffectHost, EffCloseInsideTheEffectsOwnCallToTheHostDeletesItWhenTheOutermostCallReturns)
{
    make<GestureOnOpenEffect>();
    GestureOnOpenEffect::aliveAfterTheHostsCall = false;
    std::intptr_t closeAnswer = 0;
    // record keeps the pointer for the call below; closing is what the responder closes.
    AEffect* const record = effect;
    AEffect* closing = effect;
    responder = [&](const Call& call) -> std::intptr_t {
        if (call.opcode == audioMasterBeginEdit)
            closeAnswer = close(closing);
        return 0;
    };
    effect = nullptr; // closed by the host below

    dispatch(record, effOpen);

    // The host's effClose inside the call still answers 1. The endEdit after it never reaches the
    // host, so only begin edit is logged.
    EXPECT_EQ(1, closeAnswer);
    EXPECT_TRUE(GestureOnOpenEffect::aliveAfterTheHostsCall) << "the effect went while its call was under way";
    EXPECT_EQ(0, PlainTestEffect::liveInstances());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(audioMasterBeginEdit, calls[0].opcode);
}

namespace
{
/** Asks the host something, then looks whether it is still alive, then asks again: the code
    of an effect that runs on after a host call of its own. */
class AskingEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;
    ~AskingEffect() override
    {
        // Records whether the deleting thread held the UI lock; the test expects deletion without
        // it.
        uiLockHeldWhenDeleted = d1framework::MainLoop::getInstance().getUILock().isHeldByCurrentThread();
    }

    void process(float**, float**, std::int32_t) override { askTwice(); }
    void processReplacing(float**, float**, std::int32_t) override { askTwice(); }
    void processDoubleReplacing(double**, double**, std::int32_t) override { askTwice(); }

    void askTwice()
    {
        (void) getTimeInfo(0);
        aliveAfterTheHostsCall = liveInstances() == 1;
        // An effect already gone is not touched again: the test fails on the flag, not on
        // whatever its freed memory holds.
        if (aliveAfterTheHostsCall)
            endEdit(1);
    }

    static bool aliveAfterTheHostsCall;
    static bool uiLockHeldWhenDeleted;
};

bool AskingEffect::aliveAfterTheHostsCall = false;
bool AskingEffect::uiLockHeldWhenDeleted = false;

/** A block of one frame through one of the record's three processing entries. */
struct BlockThroughTheRecord
{
    const char* entry;
    void (*run)(AEffect* record);
};

// One frame, with the same sample as every input and output channel.
const BlockThroughTheRecord blocksThroughTheRecord[] = {
    { "processReplacing",
      [](AEffect* record) {
          float sample = 0.0f;
          float* channels[2] = { &sample, &sample };
          record->processReplacing(record, channels, channels, 1);
      } },
    { "processDoubleReplacing",
      [](AEffect* record) {
          double sample = 0.0;
          double* channels[2] = { &sample, &sample };
          record->processDoubleReplacing(record, channels, channels, 1);
      } },
    { "the accumulating process",
      [](AEffect* record) {
          float sample = 0.0f;
          float* channels[2] = { &sample, &sample };
          record->process(record, channels, channels, 1);
      } },
};
} // namespace

// A host that closes the effect from inside a call the effect made to it while none of the
// host's dispatcher calls is under way: from any of its three processing calls (the time
// request of a block), or from work that a pump of the main loop runs for it (its editor's
// event, timer or posted job, delivered by another instance's idle call, which holds the UI
// lock). The effect's code below the call runs on a live effect, which goes once that code has
// returned (without the UI lock, which the instance count's lock comes before), and the host
// hears nothing more from it.
TEST_F(AudioEffectHost, EffCloseInsideAHostCallOfTheEffectsProcessingOrOfWorkAPumpRunsForIt)
{
    struct Case
    {
        std::string what;
        std::function<void(AEffect* record)> run;
    };
    std::vector<Case> cases;
    for (const BlockThroughTheRecord& block : blocksThroughTheRecord)
        cases.push_back({ block.entry, block.run });
    // Posts askTwice to the main loop and pumps the loop under the UI lock, as another instance's
    // idle call would, so the host's close comes from work the pump runs.
    cases.push_back({ "work of a pump", [](AEffect* record) {
        d1framework::MainLoop& loop = d1framework::MainLoop::getInstance();
        loop.post([record] { PlainTestEffect::behind<AskingEffect>(record)->askTwice(); });
        const d1framework::ScopedLock turn(loop.getUILock());
        loop.pump();
    } });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        make<AskingEffect>();
        AskingEffect::aliveAfterTheHostsCall = false;
        // Starts true, so only the destructor can clear it.
        AskingEffect::uiLockHeldWhenDeleted = true;
        std::intptr_t closeAnswer = 0;
        AEffect* const record = effect;
        AEffect* closing = effect;
        // The host closes the effect on its first time request.
        responder = [&](const Call& call) -> std::intptr_t {
            if (call.opcode == audioMasterGetTime)
                closeAnswer = close(closing);
            return 0;
        };
        effect = nullptr; // closed by the host below

        c.run(record);

        // Cleared so that no later host call closes the effect again.
        responder = nullptr;
        EXPECT_EQ(1, closeAnswer);
        EXPECT_TRUE(AskingEffect::aliveAfterTheHostsCall) << "the effect went while its code was under way";
        EXPECT_EQ(0, PlainTestEffect::liveInstances());
        EXPECT_FALSE(AskingEffect::uiLockHeldWhenDeleted);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(audioMasterGetTime, calls[0].opcode);
    }
}

namespace
{
/** Asks the host for the time (a call of its own) when opened, in each block, or when told;
    every operation of its own that a call through the record reaches leaves a line in the log. */
class CalledAgainEffect : public LoggingEffect
{
public:
    using LoggingEffect::LoggingEffect;

    void open() override { askHost(); }
    void process(float**, float**, std::int32_t) override
    {
        eventLog().push_back("process");
        askHost();
    }
    void processReplacing(float**, float**, std::int32_t) override
    {
        eventLog().push_back("processReplacing");
        askHost();
    }
    void processDoubleReplacing(double**, double**, std::int32_t) override
    {
        eventLog().push_back("processDoubleReplacing");
        askHost();
    }
    void askHost() { (void) getTimeInfo(0); }
};
} // namespace

// A host that closes the effect inside a call the effect made to it, and calls the effect
// again before it is gone (the code under way below the host's call still runs on it, or a
// pump of the main loop that ran that code has not returned yet): each such call, through
// any entry of the record, does nothing and answers 0, the host hears nothing more, and the
// effect is deleted once, when that code has returned.
TEST_F(AudioEffectHost, EveryCallAfterEffCloseDoesNothingAndTheEffectIsDeletedOnce)
{
    struct Context
    {
        std::string what;
        std::function<void(AEffect* record)> run;
    };
    // effOpen, the three processing entries and a pump each lead to the effect's time request,
    // inside which the host closes the effect and calls it again.
    std::vector<Context> contexts { { "inside effOpen", [](AEffect* record) { dispatch(record, effOpen); } } };
    for (const BlockThroughTheRecord& block : blocksThroughTheRecord)
        contexts.push_back({ std::string("inside ") + block.entry, block.run });
    contexts.push_back({ "inside work of a pump", [](AEffect* record) {
        d1framework::MainLoop& loop = d1framework::MainLoop::getInstance();
        loop.post([record] { PlainTestEffect::behind<CalledAgainEffect>(record)->askHost(); });
        const d1framework::ScopedLock turn(loop.getUILock());
        loop.pump();
    } });
    struct SecondCall
    {
        const char* what;
        // Any answer but 0, or a line in the log, or a call to the host, shows the call got through.
        std::function<std::intptr_t(AEffect* record)> make;
    };
    // Static, so the capture-less lambdas below can reach them.
    static float sample = 1.0f;
    static double doubleSample = 1.0;
    static float* channels[2] = { &sample, &sample };
    static double* doubleChannels[2] = { &doubleSample, &doubleSample };
    // LoggingEffect would answer 0.5 for parameter 2, so an answer of 0 from getParameter shows
    // the call was refused.
    const SecondCall secondCalls[] = {
        { "effClose", [](AEffect* record) { return dispatch(record, effClose); } },
        { "effEditGetRect",
          [](AEffect* record) {
              ERect* rect = nullptr;
              return dispatch(record, effEditGetRect, 0, 0, &rect);
          } },
        { "effMainsChanged", [](AEffect* record) { return dispatch(record, effMainsChanged, 0, 1); } },
        { "setParameter",
          [](AEffect* record) {
              setParameter(record, 2, 0.5f);
              return std::intptr_t { 0 };
          } },
        { "getParameter", [](AEffect* record) { return std::intptr_t { getParameter(record, 2) != 0.0f }; } },
        { "process",
          [](AEffect* record) {
              record->process(record, channels, channels, 1);
              return std::intptr_t { 0 };
          } },
        { "processReplacing",
          [](AEffect* record) {
              processReplacing(record, channels, channels, 1);
              return std::intptr_t { 0 };
          } },
        { "processDoubleReplacing",
          [](AEffect* record) {
              record->processDoubleReplacing(record, doubleChannels, doubleChannels, 1);
              return std::intptr_t { 0 };
          } },
    };
    for (const Context& context : contexts)
        for (const SecondCall& second : secondCalls)
        {
            SCOPED_TRACE(context.what + ", then " + second.what);
            eventLog().clear();
            calls.clear();
            CalledAgainEffect* object = make<CalledAgainEffect>();
            object->setEditor(new LoggingEditor(object));
            AEffect* const record = effect;
            AEffect* closing = effect;
            std::intptr_t closeAnswer = 0;
            std::intptr_t secondAnswer = -1;
            std::size_t logLengthAtClose = 0;
            responder = [&](const Call& call) -> std::intptr_t {
                if (call.opcode == audioMasterGetTime && closing != nullptr)
                {
                    closeAnswer = close(closing);
                    // The log length at close marks where the lines after the host's close begin.
                    logLengthAtClose = eventLog().size();
                    // Made only while the effect lives: a call into one already gone would
                    // read freed memory (and the expectations below fail without it).
                    if (PlainTestEffect::liveInstances() == 1)
                        secondAnswer = second.make(record);
                }
                return 0;
            };
            effect = nullptr; // closed by the host below

            context.run(record);

            responder = nullptr;
            EXPECT_EQ(1, closeAnswer);
            // secondAnswer stays -1 if the effect was already gone when the host came to make the
            // second call.
            EXPECT_EQ(0, secondAnswer);
            EXPECT_EQ(0, PlainTestEffect::liveInstances());
            const std::vector<std::string> afterClose(eventLog().begin() + static_cast<long>(logLengthAtClose),
                                                      eventLog().end());
            // After the close, the log holds only the deletion of the effect and of its editor,
            // with no line from the second call.
            EXPECT_EQ((std::vector<std::string> { "destroyed", "editor destroyed" }), afterClose);
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(audioMasterGetTime, calls[0].opcode);
        }
}
