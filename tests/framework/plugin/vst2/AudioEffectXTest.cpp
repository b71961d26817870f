/*
 * Tests the extended effect base class by driving effects through the host-side dispatcher and by
 * calling their host-facing members directly, then checking the answers, the host calls that were
 * recorded and the effect's stored state. Table-driven tests pair each opcode or host call with
 * the arguments it must carry and the answer it must give, so adding a row is the usual way to
 * cover another case. The fixture keeps a pointer to every effect it creates and closes them all
 * at teardown, then requires that no PlainTestEffect instance is still alive. Several
 * namespace-level globals supply fixed addresses that the recorded calls and logs are compared
 * against by identity.
 */
#include "framework/plugin/vst2/AudioEffectX.h"

#include "framework/plugin/vst2/PlainTestEffect.h"
#include "framework/plugin/vst2/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Fixture that creates effects on top of the recording host and owns their cleanup, so tests never
// close effects themselves.
class AudioEffectXHost : public RecordingHost
{
protected:
    // Closes every effect made during the test before the base teardown runs, so the instance
    // count check sees the effect's real lifetime handling.
    void TearDown() override
    {
        // Each stored AEffect is closed exactly once; an effect closed twice or left open shows up
        // as a wrong live count in the check below.
        for (AEffect*& effect : effects)
            close(effect);
        // Fails any test whose effects were not all destroyed by closing, for example because an
        // override or a reallocation leaked an instance.
        EXPECT_EQ(0, PlainTestEffect::liveInstances());
        RecordingHost::TearDown();
    }

    // Builds an effect of the chosen test type wired to the given host callback; passing nullptr
    // gives an effect with no host, which the host-call tests use to check fallback answers.
    template <typename Effect = PlainTestEffect>
    Effect* make(AudioMasterCallback master = audioMaster)
    {
        auto* made = new Effect(master);
        // Only the AEffect is stored because teardown closes effects through the dispatcher-facing
        // handle, not through the C++ object.
        effects.push_back(made->getAeffect());
        return made;
    }

    std::vector<AEffect*> effects;
};

// One row of the default-answer table: the opcode to dispatch, the value argument to send, and the
// answer an effect that overrides nothing must return.
struct DispatchCase
{
    // Signed because the table also sends opcodes that are out of range, such as -1.
    std::int32_t opcode;
    std::intptr_t value;
    // Pointer-sized so a whole dispatcher answer is compared without narrowing.
    std::intptr_t expected;
};

// Every opcode of both dispatcher tables (effClose aside: it deletes the effect),
// for an effect that overrides nothing. The host's pointer is a scratch buffer.
const DispatchCase defaultAnswers[] = {
    { effOpen, 0, 0 },
    { effSetProgram, 0, 0 },
    { effGetProgram, 0, 0 },
    { effSetProgramName, 0, 0 },
    { effGetProgramName, 0, 0 },
    { effGetParamLabel, 0, 0 },
    { effGetParamDisplay, 0, 0 },
    { effGetParamName, 0, 0 },
    { effGetVu, 0, 0 },
    { effSetSampleRate, 0, 0 },
    { effSetBlockSize, 512, 0 },
    { effMainsChanged, 1, 0 },
    { effMainsChanged, 0, 0 },
    { effEditGetRect, 0, 0 },
    { effEditOpen, 0, 0 },
    { effEditClose, 0, 0 },
    { effEditDraw, 0, 0 },
    { effEditMouse, 0, 0 },
    { effEditKey, 0, 0 },
    { effEditIdle, 0, 0 },
    { effEditTop, 0, 0 },
    { effEditSleep, 0, 0 },
    { effIdentify, 0, 0x4E764566 },
    { effGetChunk, 0, 0 },
    { effSetChunk, 8, 0 },
    { effProcessEvents, 0, 0 },
    { effCanBeAutomated, 0, 1 },
    { effString2Parameter, 0, 0 },
    { effGetNumProgramCategories, 0, 0 },
    { effGetProgramNameIndexed, 0, 0 },
    { effCopyProgram, 0, 0 },
    { effConnectInput, 0, 0 },
    { effConnectOutput, 0, 0 },
    { effGetInputProperties, 0, 0 },
    { effGetOutputProperties, 0, 0 },
    { effGetPlugCategory, 0, 0 },
    { effGetCurrentPosition, 0, 0 },
    { effGetDestinationBuffer, 0, 0 },
    { effOfflineNotify, 0, 0 },
    { effOfflinePrepare, 0, 0 },
    { effOfflineRun, 0, 0 },
    { effProcessVarIo, 0, 0 },
    { effSetSpeakerArrangement, 0, 0 },
    { effSetBlockSizeAndSampleRate, 0, 0 },
    { effSetBypass, 1, 0 },
    { effGetEffectName, 0, 0 },
    { effGetErrorText, 0, 0 },
    { effGetVendorString, 0, 0 },
    { effGetProductString, 0, 0 },
    { effGetVendorVersion, 0, 0 },
    { effVendorSpecific, 0, 0 },
    { effCanDo, 0, 0 },
    { effGetTailSize, 0, 0 },
    { effIdle, 0, 0 },
    { effGetIcon, 0, 0 },
    { effSetViewPosition, 0, 0 },
    { effGetParameterProperties, 0, 0 },
    { effKeysRequired, 0, 0 },
    { effGetVstVersion, 0, 2400 },
    { effEditKeyDown, 0, 0 },
    { effEditKeyUp, 0, 0 },
    { effSetEditKnobMode, 0, 0 },
    { effGetMidiProgramName, 0, 0 },
    { effGetCurrentMidiProgram, 0, -1 },
    { effGetMidiProgramCategory, 0, 0 },
    { effHasMidiProgramsChanged, 0, 0 },
    { effGetMidiKeyName, 0, 0 },
    { effBeginSetProgram, 0, 0 },
    { effEndSetProgram, 0, 0 },
    { effGetSpeakerArrangement, 0, 0 }, // value and ptr are set up by the test
    { effShellGetNextPlugin, 0, 0 },
    { effStartProcess, 0, 0 },
    { effStopProcess, 0, 0 },
    { effSetTotalSampleToProcess, 4096, 4096 },
    { effSetPanLaw, 0, 0 },
    { effBeginLoadBank, 0, 0 },
    { effBeginLoadProgram, 0, 0 },
    { effSetProcessPrecision, 1, 0 },
    { effGetNumMidiInputChannels, 0, 0 },
    { effGetNumMidiOutputChannels, 0, 0 },
    { -1, 0, 0 },
    { 80, 0, 0 },
    { 1000, 0, 0 },
};
} // namespace

// Dispatches every table row to a PlainTestEffect and checks the default answer, that the
// speaker-arrangement out-pointers are cleared, and that no default makes a host call.
TEST_F(AudioEffectXHost, EveryOpcodeOfAnEffectThatOverridesNothing)
{
    // One effect serves every row, so a default that changed shared state would affect later rows'
    // answers.
    AEffect* const effect = make()->getAeffect();
    for (const DispatchCase& c : defaultAnswers)
    {
        // Names the opcode in any failure message, since all rows run inside a single test.
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        alignas(16) char scratch[512];
        // The scratch buffer is filled so that a default which reads the host's pointer sees
        // defined bytes rather than stack garbage.
        std::memset(scratch, 'x', sizeof(scratch));
        std::intptr_t value = c.value;
        void* ptr = scratch;
        auto* const dummy = reinterpret_cast<VstSpeakerArrangement*>(scratch);
        // Both out-pointers start as a non-null dummy so the check after dispatch can tell that
        // the default really wrote nullptr into them.
        VstSpeakerArrangement* inputArrangement = dummy;
        VstSpeakerArrangement* outputArrangement = dummy;
        // For this opcode the value argument carries the address of the input slot and ptr the
        // address of the output slot, so both are redirected away from the scratch buffer.
        if (c.opcode == effGetSpeakerArrangement)
        {
            value = reinterpret_cast<std::intptr_t>(&inputArrangement);
            ptr = &outputArrangement;
        }

        // The index and opt arguments are always 0 here; only opcode, value and ptr vary between
        // rows.
        EXPECT_EQ(c.expected, dispatch(effect, c.opcode, 0, value, ptr, 0.0f));

        if (c.opcode == effGetSpeakerArrangement)
        {
            EXPECT_EQ(nullptr, inputArrangement) << "both out-pointers are cleared";
            EXPECT_EQ(nullptr, outputArrangement);
        }
    }
    // Includes the effMainsChanged resume row: an effect that accepts no MIDI must not ask the
    // host for events.
    EXPECT_TRUE(calls.empty()) << "no default operation calls the host";
    // Only the effect made in this test is alive, so none of the dispatched opcodes destroyed or
    // duplicated it.
    EXPECT_EQ(1, PlainTestEffect::liveInstances());
}

namespace
{
/** Overrides what a real effect overrides, without checking the host's pointers. */
class NamedEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;

    // Each string override returns true whenever strcpy gives back its destination, so the
    // dispatcher's answer is 1 for these opcodes.
    bool getEffectName(char* name) override { return std::strcpy(name, "Chorus") != nullptr; }
    bool getVendorString(char* text) override { return std::strcpy(text, "Vendor") != nullptr; }
    bool getProductString(char* text) override { return std::strcpy(text, "Product") != nullptr; }
    // Answers 7 so the test can tell the shell-plugin answer apart from a plain success flag of 1.
    std::int32_t getNextShellPlugin(char* name) override { return std::strcpy(name, "Shell") != nullptr ? 7 : 0; }
    // Writes "category/index" so the test can see which dispatcher argument became which
    // parameter.
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override
    {
        std::strcpy(text, (std::to_string(category) + "/" + std::to_string(index)).c_str());
        return true;
    }
    // Answers -1 for any other text, which lets the test check that a negative int answer reaches
    // the host with its sign.
    std::int32_t canDo(const char* text) override { return std::strcmp(text, "receiveVstTimeInfo") == 0 ? 1 : -1; }
    std::int32_t processEvents(VstEvents* events) override
    {
        // Records the count so a later test can prove the override was never reached with a null
        // event list, since the field then stays at -1.
        lastEventCount = events->numEvents;
        return 1;
    }
    // Points both slots at the effect's own arrangement so the test can compare the returned
    // address.
    bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override
    {
        *in = &arrangement;
        *out = &arrangement;
        return true;
    }
    // Negative on purpose, to check that the vendor version passes through the dispatcher with its
    // sign.
    std::int32_t getVendorVersion() override { return -2; }
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void*, float opt) override
    {
        // Packs all three arguments into one pointer-sized answer; with index 3, value 40 and opt
        // 2.5 the result is (3 << 32) + 40 + 2, because opt is truncated to 2.
        return (std::intptr_t(index) << 32) + value + static_cast<std::intptr_t>(opt);
    }

    // Starts at -1, a count no real event list can have, so any call of processEvents is visible.
    std::int32_t lastEventCount = -1;
    VstSpeakerArrangement arrangement {};
};
} // namespace

// Checks that overridden operations receive the host's index, value and pointer and that their
// answers come back through the dispatcher unchanged.
TEST_F(AudioEffectXHost, OverriddenOperationsGetTheHostsArgumentsAndAnswers)
{
    NamedEffect* object = make<NamedEffect>();
    AEffect* const effect = object->getAeffect();
    struct TextCase
    {
        std::int32_t opcode;
        std::intptr_t expected;
        const char* text;
    };
    // Every row is dispatched with index 2 and value 5, so the "5/2" row shows that value becomes
    // the category and index becomes the program index.
    const TextCase textCases[] = {
        { effGetEffectName, 1, "Chorus" },
        { effGetVendorString, 1, "Vendor" },
        { effGetProductString, 1, "Product" },
        { effShellGetNextPlugin, 7, "Shell" },
        { effGetProgramNameIndexed, 1, "5/2" },
    };
    for (const TextCase& c : textCases)
    {
        SCOPED_TRACE(c.opcode);
        // Zero-filled so the strings the overrides write are compared against a known starting
        // state.
        char text[64] = {};
        // The dispatch order is opcode, index, value, ptr.
        EXPECT_EQ(c.expected, dispatch(effect, c.opcode, 2, 5, text));
        EXPECT_STREQ(c.text, text);
    }

    // Writable arrays, because ptr is a non-const void pointer.
    char yes[] = "receiveVstTimeInfo";
    char no[] = "sendVstTimeInfo";
    EXPECT_EQ(1, dispatch(effect, effCanDo, 0, 0, yes));
    EXPECT_EQ(-1, dispatch(effect, effCanDo, 0, 0, no)) << "an int answer keeps its sign";
    EXPECT_EQ(-2, dispatch(effect, effGetVendorVersion));
    // Checks that the upper 32 bits of the answer survive the dispatcher; opt 2.5 contributes 2
    // after truncation.
    EXPECT_EQ((std::intptr_t(3) << 32) + 40 + 2, dispatch(effect, effVendorSpecific, 3, 40, nullptr, 2.5f))
        << "the whole pointer-sized answer";

    VstEvents events {};
    events.numEvents = 2;
    // The dispatcher hands the host's VstEvents to processEvents unchanged, which the recorded
    // count of 2 confirms.
    EXPECT_EQ(1, dispatch(effect, effProcessEvents, 0, 0, &events));
    EXPECT_EQ(2, object->lastEventCount);
}

namespace
{
// Fixed buffer whose address the log compares against, so it can tell the host's pointer from any
// other pointer.
char hostBuffer[64];
// Its address is sent as the value argument of effSetSpeakerArrangement so the override can check
// that value was read as the input arrangement.
VstSpeakerArrangement hostInputArrangement;

/** Writes down which operation each opcode reached and with which arguments;
    every override answers something other than the default. */
class ArgumentsEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;

    // Logs a null pointer because the operation takes no pointer; the answer 1 differs from the
    // default 0 in the other table.
    bool canParameterBeAutomated(std::int32_t index) override { return log("canParameterBeAutomated", index, 0); }
    bool string2parameter(std::int32_t index, char* text) override { return log("string2parameter", index, text); }
    bool getInputProperties(std::int32_t index, VstPinProperties* p) override
    {
        return log("getInputProperties", index, p);
    }
    bool getOutputProperties(std::int32_t index, VstPinProperties* p) override
    {
        return log("getOutputProperties", index, p);
    }
    // Its -1 is checked as the dispatcher answer 0xFFFFFFFF in the arguments table.
    std::int32_t getPlugCategory() override { return -1; }
    bool offlineNotify(VstAudioFile* files, std::int32_t count, bool start) override
    {
        // Count is logged in the number slot and the start flag in the flag slot, so the table
        // shows which dispatcher argument fed each one.
        return log("offlineNotify", count, files, start);
    }
    bool offlinePrepare(VstOfflineTask* task, std::int32_t count) override
    {
        return log("offlinePrepare", count, task);
    }
    bool offlineRun(VstOfflineTask* task, std::int32_t count) override { return log("offlineRun", count, task); }
    bool processVariableIo(VstVariableIo* io) override { return log("processVariableIo", 0, io); }
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override
    {
        // The flag slot records whether the input pointer equals the host's input arrangement,
        // passed in value.
        return log("setSpeakerArrangement", 0, output, input == &hostInputArrangement);
    }
    // Reports the bool the dispatcher derived from value, so the rows for -1 and 0 show what
    // becomes true and false.
    bool setBypass(bool onOff) override { return log("setBypass", 0, nullptr, onOff); }
    // -5 reaches the host as the tail-size answer, checked in the table.
    std::int32_t getGetTailSize() override { return -5; }
    bool getParameterProperties(std::int32_t index, VstParameterProperties* p) override
    {
        return log("getParameterProperties", index, p);
    }
    std::int32_t getMidiProgramName(std::int32_t channel, MidiProgramName* name) override
    {
        // Each MIDI override answers a distinct number so the table can tell its answer apart from
        // the others.
        return log("getMidiProgramName", channel, name) ? 3 : 0;
    }
    std::int32_t getCurrentMidiProgram(std::int32_t channel, MidiProgramName* name) override
    {
        return log("getCurrentMidiProgram", channel, name) ? 4 : 0;
    }
    std::int32_t getMidiProgramCategory(std::int32_t channel, MidiProgramCategory* category) override
    {
        return log("getMidiProgramCategory", channel, category) ? 5 : 0;
    }
    bool hasMidiProgramsChanged(std::int32_t channel) override { return log("hasMidiProgramsChanged", channel, 0); }
    bool getMidiKeyName(std::int32_t channel, MidiKeyName* name) override
    {
        return log("getMidiKeyName", channel, name);
    }
    bool beginSetProgram() override { return log("beginSetProgram", 0, nullptr); }
    bool endSetProgram() override { return log("endSetProgram", 0, nullptr); }
    // Negative answers check that start and stop process results keep their sign through the
    // dispatcher.
    std::int32_t startProcess() override { return log("startProcess", 0, nullptr) ? -2 : 0; }
    std::int32_t stopProcess() override { return log("stopProcess", 0, nullptr) ? -3 : 0; }
    bool setPanLaw(std::int32_t type, float gain) override
    {
        // The flag records whether opt arrived as a gain of exactly 0.5, and the number slot shows
        // that the pan law type comes from value.
        return log("setPanLaw", type, nullptr, gain == 0.5f);
    }
    std::int32_t beginLoadBank(VstPatchChunkInfo* info) override { return log("beginLoadBank", 0, info) ? 6 : 0; }
    std::int32_t beginLoadProgram(VstPatchChunkInfo* info) override
    {
        return log("beginLoadProgram", 0, info) ? 7 : 0;
    }
    bool setProcessPrecision(std::int32_t precision) override { return log("setProcessPrecision", precision, 0); }
    // Distinct channel counts so the input and output opcodes cannot be confused in the table.
    std::int32_t getNumMidiInputChannels() override { return 16; }
    std::int32_t getNumMidiOutputChannels() override { return 8; }

    // Holds the most recent log line; the test clears it before each row so that rows whose
    // operation never logs leave it empty.
    std::string lastCall;

private:
    /** "name number pointer flag", pointer "buffer" for the host's buffer. */
    bool log(const char* name, std::int32_t number, const void* pointer, bool flag = false)
    {
        // Classifies the pointer by identity only, since the test pointer points at hostBuffer and
        // no contents are checked.
        const std::string where = pointer == nullptr ? "null" : pointer == hostBuffer ? "buffer" : "other";
        // For example, effString2Parameter with index 9 yields "string2parameter 9 buffer no".
        lastCall = std::string(name) + " " + std::to_string(number) + " " + where + (flag ? " yes" : " no");
        // Every logged operation answers true, so the table's answer column checks how the
        // dispatcher converts that bool or maps it to a number.
        return true;
    }
};

// One row of the arguments table: what the host sends, the log line the operation must write, and
// the dispatcher's answer.
struct ArgumentsCase
{
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    // Only effSetPanLaw uses a non-zero opt; the other rows send 0.
    float opt;
    const char* expectedCall; // empty: the operation takes no arguments worth logging
    std::intptr_t expectedAnswer;
};

// index 9 and value 4 unless the row needs others; ptr is always the host's buffer.
const ArgumentsCase argumentsCases[] = {
    { effCanBeAutomated, 9, 4, 0.0f, "canParameterBeAutomated 9 null no", 1 },
    { effString2Parameter, 9, 4, 0.0f, "string2parameter 9 buffer no", 1 },
    { effGetInputProperties, 9, 4, 0.0f, "getInputProperties 9 buffer no", 1 },
    { effGetOutputProperties, 9, 4, 0.0f, "getOutputProperties 9 buffer no", 1 },
    { effGetPlugCategory, 9, 4, 0.0f, "", 0xFFFFFFFF }, // the one int answer not widened with its sign
    { effOfflineNotify, 1, 4, 0.0f, "offlineNotify 4 buffer yes", 1 },
    { effOfflineNotify, 0, 4, 0.0f, "offlineNotify 4 buffer no", 1 },
    { effOfflinePrepare, 9, 4, 0.0f, "offlinePrepare 4 buffer no", 1 },
    { effOfflineRun, 9, 4, 0.0f, "offlineRun 4 buffer no", 1 },
    { effProcessVarIo, 9, 4, 0.0f, "processVariableIo 0 buffer no", 1 },
    { effSetSpeakerArrangement, 9, reinterpret_cast<std::intptr_t>(&hostInputArrangement), 0.0f,
      "setSpeakerArrangement 0 buffer yes", 1 },
    { effSetBypass, 9, -1, 0.0f, "setBypass 0 null yes", 1 },
    { effSetBypass, 9, 0, 0.0f, "setBypass 0 null no", 1 },
    { effGetTailSize, 9, 4, 0.0f, "", -5 },
    { effGetParameterProperties, 9, 4, 0.0f, "getParameterProperties 9 buffer no", 1 },
    { effGetMidiProgramName, 9, 4, 0.0f, "getMidiProgramName 9 buffer no", 3 },
    { effGetCurrentMidiProgram, 9, 4, 0.0f, "getCurrentMidiProgram 9 buffer no", 4 },
    { effGetMidiProgramCategory, 9, 4, 0.0f, "getMidiProgramCategory 9 buffer no", 5 },
    { effHasMidiProgramsChanged, 9, 4, 0.0f, "hasMidiProgramsChanged 9 null no", 1 },
    { effGetMidiKeyName, 9, 4, 0.0f, "getMidiKeyName 9 buffer no", 1 },
    { effBeginSetProgram, 9, 4, 0.0f, "beginSetProgram 0 null no", 1 },
    { effEndSetProgram, 9, 4, 0.0f, "endSetProgram 0 null no", 1 },
    { effStartProcess, 9, 4, 0.0f, "startProcess 0 null no", -2 },
    { effStopProcess, 9, 4, 0.0f, "stopProcess 0 null no", -3 },
    { effSetPanLaw, 9, 4, 0.5f, "setPanLaw 4 null yes", 1 },
    { effBeginLoadBank, 9, 4, 0.0f, "beginLoadBank 0 buffer no", 6 },
    { effBeginLoadProgram, 9, 4, 0.0f, "beginLoadProgram 0 buffer no", 7 },
    { effSetProcessPrecision, 9, 4, 0.0f, "setProcessPrecision 4 null no", 1 },
    { effGetNumMidiInputChannels, 9, 4, 0.0f, "", 16 },
    { effGetNumMidiOutputChannels, 9, 4, 0.0f, "", 8 },
};
} // namespace

// Sends each arguments-table row through the dispatcher with the host buffer as ptr and compares
// both the answer and the resulting log line.
TEST_F(AudioEffectXHost, EachOpcodeHandsItsOperationTheArgumentsOfItsRow)
{
    ArgumentsEffect* const object = make<ArgumentsEffect>();
    for (const ArgumentsCase& c : argumentsCases)
    {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        // Clearing first makes the empty expected call in rows without a logging operation
        // meaningful, rather than a leftover from the previous row.
        object->lastCall.clear();
        EXPECT_EQ(c.expectedAnswer, dispatch(object->getAeffect(), c.opcode, c.index, c.value, hostBuffer, c.opt));
        EXPECT_EQ(c.expectedCall, object->lastCall);
    }
}

// Sends a null ptr to every opcode that needs a pointer and expects 0 without the override
// running.
TEST_F(AudioEffectXHost, PointerOpcodesNeverUseANullPointer)
{
    NamedEffect* object = make<NamedEffect>();
    AEffect* const effect = object->getAeffect();
    for (const std::int32_t opcode : { effGetEffectName, effGetVendorString, effGetProductString, effShellGetNextPlugin,
                                       effGetProgramNameIndexed, effCanDo, effProcessEvents, effGetInputProperties,
                                       effGetOutputProperties, effGetParameterProperties, effProcessVarIo,
                                       effGetMidiProgramName, effGetMidiProgramCategory, effGetMidiKeyName,
                                       effBeginLoadBank, effBeginLoadProgram })
    {
        SCOPED_TRACE(opcode);
        // For effGetProgramNameIndexed and the string getters this also means no strcpy into a
        // null destination.
        EXPECT_EQ(0, dispatch(effect, opcode, 0, 0, nullptr));
    }
    // With default arguments the current-MIDI-program opcode still answers -1, the same as in the
    // default table.
    EXPECT_EQ(-1, dispatch(effect, effGetCurrentMidiProgram)) << "no current program";
    // The processEvents override was never reached, because the count it would have stored is
    // still the initial -1.
    EXPECT_EQ(-1, object->lastEventCount);

    VstSpeakerArrangement* slot = nullptr;
    // With only one of the two slots supplied the opcode answers 0, and slot stays null in both
    // orders below.
    EXPECT_EQ(0, dispatch(effect, effGetSpeakerArrangement, 0, 0, &slot));
    EXPECT_EQ(0, dispatch(effect, effGetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&slot), nullptr));
    EXPECT_EQ(nullptr, slot);
    VstSpeakerArrangement* other = nullptr;
    // Only when both the value slot and the ptr slot are present is the override called, and it
    // answers 1 and fills slot.
    EXPECT_EQ(1, dispatch(effect, effGetSpeakerArrangement, 0, reinterpret_cast<std::intptr_t>(&slot), &other));
    EXPECT_EQ(&object->arrangement, slot);
}

namespace
{
// Editor that records the key codes it receives and the knob mode it is given, answering true on
// key down and false on key up, so the dispatcher answers 1 and 0.
class KeyEditor : public AEffEditor
{
public:
    using AEffEditor::AEffEditor;
    bool onKeyDown(VstKeyCode& key) override
    {
        keys.push_back(key);
        return true;
    }
    bool onKeyUp(VstKeyCode& key) override
    {
        keys.push_back(key);
        return false;
    }
    bool setKnobMode(std::int32_t mode) override
    {
        knobMode = mode;
        return true;
    }
    // Every key event is appended in order, so the test can index the calls by position.
    std::vector<VstKeyCode> keys;
    // Starts at -1 so a mode of 0 would still be seen as set.
    std::int32_t knobMode = -1;
};
} // namespace

// Checks how the key opcodes build a VstKeyCode from the dispatcher arguments and that the
// knob-mode opcode reaches the editor.
TEST_F(AudioEffectXHost, KeyOpcodesBuildTheKeyCodeFromIndexValueAndOpt)
{
    PlainTestEffect* object = make();
    AEffect* const effect = object->getAeffect();
    auto* editor = new KeyEditor(object);
    // The editor must be attached before dispatch, since the key and knob opcodes are forwarded to
    // it.
    object->setEditor(editor);

    // index is the character, value supplies the virtual key and opt the modifier; 0x10D keeps
    // only its low byte 0x0D, which is 13.
    EXPECT_EQ(1, dispatch(effect, effEditKeyDown, 'a', 0x10D, nullptr, 65.7f));
    EXPECT_EQ(0, dispatch(effect, effEditKeyUp, 'b', VKEY_SHIFT, nullptr, -1.0f));
    // Converting 1e20 to an integer type is out of range, so the expected result is 0 rather than
    // a truncated value.
    EXPECT_EQ(0, dispatch(effect, effEditKeyUp, 0, 0, nullptr, 1e20f)) << "an absurd modifier becomes 0";
    ASSERT_EQ(3u, editor->keys.size());
    EXPECT_EQ('a', editor->keys[0].character);
    EXPECT_EQ(13, editor->keys[0].virt) << "the low byte of value";
    EXPECT_EQ(65, editor->keys[0].modifier) << "opt truncated";
    EXPECT_EQ('b', editor->keys[1].character);
    EXPECT_EQ(VKEY_SHIFT, editor->keys[1].virt);
    // -1.0 is truncated to -1, whose low byte is 255.
    EXPECT_EQ(255, editor->keys[1].modifier) << "the low byte of -1";
    EXPECT_EQ(0, editor->keys[2].modifier);

    // The knob mode arrives in value, and the editor's true answer becomes 1.
    EXPECT_EQ(1, dispatch(effect, effSetEditKnobMode, 0, 2));
    EXPECT_EQ(2, editor->knobMode);
}

namespace
{
// Fixed buffer whose address the host-call table expects as ptr and also returns as the host's
// pointer answer.
char hostScratch[64];
// Its address is the host's answer for the time-info request, so getTimeInfo must return exactly
// that pointer.
VstTimeInfo hostTime;

// Turns a pointer into the integer form the host callback returns and the table compares against.
std::intptr_t pointerAnswer(const void* pointer)
{
    return reinterpret_cast<std::intptr_t>(pointer);
}

// One host-call row: the effect member to call, the exact request the host must record, the answer
// the host gives, and the results expected with and without a host.
struct HostCallCase
{
    const char* name;
    // A captureless lambda converted to a function pointer, so each row can call its own member on
    // a fresh effect.
    std::intptr_t (*call)(AudioEffectX&);
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    bool sendsScratch; // ptr = hostScratch, else null
    float opt;
    // Returned by the recording host for this opcode; the expected column shows how the effect
    // turns it into its own result.
    std::intptr_t hostAnswer;
    std::intptr_t expected;
    // Result when the effect was made with a null host callback, so no request can be sent.
    std::intptr_t expectedWithoutHost;
};

// The macros wrap a member call in a lambda returning intptr_t: directly, via pointerAnswer for
// pointer results, or returning 0 for void members.
#define D1_CALL(expression) [](AudioEffectX& e) -> std::intptr_t { return expression; }
#define D1_POINTER_CALL(expression) [](AudioEffectX& e) -> std::intptr_t { return pointerAnswer(expression); }
#define D1_VOID_CALL(expression) \
    [](AudioEffectX& e) -> std::intptr_t { \
        expression; \
        return 0; \
    }

// Typed views of hostScratch, so every pointer argument the table sends compares equal to
// hostScratch itself.
auto* const scratchSelect = reinterpret_cast<VstFileSelect*>(hostScratch);
auto* const scratchTask = reinterpret_cast<VstOfflineTask*>(hostScratch);
auto* const scratchFiles = reinterpret_cast<VstAudioFile*>(hostScratch);
auto* const scratchWindow = reinterpret_cast<VstWindow*>(hostScratch);
auto* const scratchEvents = reinterpret_cast<VstEvents*>(hostScratch);
// Computed once so the host's answer and the expected result are the same integer.
const std::intptr_t timeAnswer = pointerAnswer(&hostTime);
const std::intptr_t scratchAnswer = pointerAnswer(hostScratch);

// Where expected differs from hostAnswer the effect reshapes the host's answer: endEdit and
// canHostDo turn a non-zero answer into 1, sendVstEventsToHost treats only 1 as success, and the
// void members return 0 whatever the host says.
const HostCallCase hostCalls[] = {
    { "beginEdit", D1_CALL(e.beginEdit(7)), audioMasterBeginEdit, 7, 0, false, 0, 1, 1, 0 },
    { "beginEdit refused", D1_CALL(e.beginEdit(7)), audioMasterBeginEdit, 7, 0, false, 0, 0, 0, 0 },
    { "endEdit", D1_CALL(e.endEdit(7)), audioMasterEndEdit, 7, 0, false, 0, 2, 1, 0 },
    { "ioChanged", D1_CALL(e.ioChanged()), audioMasterIOChanged, 0, 0, false, 0, 1, 1, 0 },
    { "ioChanged refused", D1_CALL(e.ioChanged()), audioMasterIOChanged, 0, 0, false, 0, 0, 0, 0 },
    { "sizeWindow", D1_CALL(e.sizeWindow(640, 480)), audioMasterSizeWindow, 640, 480, false, 0, 1, 1, 0 },
    { "sizeWindow refused", D1_CALL(e.sizeWindow(640, 480)), audioMasterSizeWindow, 640, 480, false, 0, 0, 0, 0 },
    { "updateSampleRate", D1_CALL(static_cast<std::intptr_t>(e.updateSampleRate())), audioMasterGetSampleRate, 0, 0,
      false, 0, 48000, 48000, 44100 },
    { "updateSampleRate answered 0", D1_CALL(static_cast<std::intptr_t>(e.updateSampleRate())),
      audioMasterGetSampleRate, 0, 0, false, 0, 0, 44100, 44100 },
    { "updateSampleRate answered -1", D1_CALL(static_cast<std::intptr_t>(e.updateSampleRate())),
      audioMasterGetSampleRate, 0, 0, false, 0, -1, 44100, 44100 },
    { "updateBlockSize", D1_CALL(e.updateBlockSize()), audioMasterGetBlockSize, 0, 0, false, 0, 512, 512, 1024 },
    { "updateBlockSize answered 0", D1_CALL(e.updateBlockSize()), audioMasterGetBlockSize, 0, 0, false, 0, 0, 1024,
      1024 },
    { "updateBlockSize answered 2^32", D1_CALL(e.updateBlockSize()), audioMasterGetBlockSize, 0, 0, false, 0,
      std::intptr_t(1) << 32, 1024, 1024 },
    { "getInputLatency", D1_CALL(e.getInputLatency()), audioMasterGetInputLatency, 0, 0, false, 0, 64, 64, 0 },
    { "getOutputLatency", D1_CALL(e.getOutputLatency()), audioMasterGetOutputLatency, 0, 0, false, 0, 32, 32, 0 },
    { "getTimeInfo", D1_POINTER_CALL(e.getTimeInfo(0x3E00)), audioMasterGetTime, 0, 0x3E00, false, 0, timeAnswer,
      timeAnswer, 0 },
    { "getCurrentProcessLevel", D1_CALL(e.getCurrentProcessLevel()), audioMasterGetCurrentProcessLevel, 0, 0, false,
      0, 2, 2, 0 },
    { "getAutomationState", D1_CALL(e.getAutomationState()), audioMasterGetAutomationState, 0, 0, false, 0, 3, 3,
      0 },
    { "sendVstEventsToHost", D1_CALL(e.sendVstEventsToHost(scratchEvents)), audioMasterProcessEvents, 0, 0, true, 0,
      1, 1, 0 },
    { "sendVstEventsToHost answered 2", D1_CALL(e.sendVstEventsToHost(scratchEvents)), audioMasterProcessEvents, 0,
      0, true, 0, 2, 0, 0 },
    { "getHostVendorString", D1_CALL(e.getHostVendorString(hostScratch)), audioMasterGetVendorString, 0, 0, true, 0,
      1, 1, 0 },
    { "getHostProductString", D1_CALL(e.getHostProductString(hostScratch)), audioMasterGetProductString, 0, 0, true,
      0, 1, 1, 0 },
    { "getHostVendorVersion", D1_CALL(e.getHostVendorVersion()), audioMasterGetVendorVersion, 0, 0, false, 0, 1100,
      1100, 0 },
    { "hostVendorSpecific", D1_CALL(e.hostVendorSpecific(5, 6, hostScratch, 0.5f)), audioMasterVendorSpecific, 5, 6,
      true, 0.5f, std::intptr_t(0x123456789), std::intptr_t(0x123456789), 0 },
    { "canHostDo", D1_CALL(e.canHostDo(hostScratch)), audioMasterCanDo, 0, 0, true, 0, 5, 1, 0 },
    { "canHostDo refused", D1_CALL(e.canHostDo(hostScratch)), audioMasterCanDo, 0, 0, true, 0, 0, 0, 0 },
    { "getHostLanguage", D1_CALL(e.getHostLanguage()), audioMasterGetLanguage, 0, 0, false, 0, 1, 1, 0 },
    { "getDirectory", D1_POINTER_CALL(e.getDirectory()), audioMasterGetDirectory, 0, 0, false, 0, scratchAnswer,
      scratchAnswer, 0 },
    { "updateDisplay", D1_CALL(e.updateDisplay()), audioMasterUpdateDisplay, 0, 0, false, 0, 1, 1, 0 },
    { "openFileSelector", D1_CALL(e.openFileSelector(scratchSelect)), audioMasterOpenFileSelector, 0, 0, true, 0, 1,
      1, 0 },
    { "closeFileSelector", D1_CALL(e.closeFileSelector(scratchSelect)), audioMasterCloseFileSelector, 0, 0, true, 0,
      1, 1, 0 },
    { "getChunkFile", D1_CALL(e.getChunkFile(hostScratch)), audioMasterGetChunkFile, 0, 0, true, 0, 1, 1, 0 },
    { "offlineStart", D1_CALL(e.offlineStart(scratchFiles, 4, 2)), audioMasterOfflineStart, 2, 4, true, 0, 1, 1, 0 },
    { "offlineRead", D1_CALL(e.offlineRead(scratchTask, 3, true)), audioMasterOfflineRead, 1, 3, true, 0, 1, 1, 0 },
    { "offlineRead of the destination", D1_CALL(e.offlineRead(scratchTask, 3, false)), audioMasterOfflineRead, 0, 3,
      true, 0, 1, 1, 0 },
    { "offlineWrite", D1_CALL(e.offlineWrite(scratchTask, 2)), audioMasterOfflineWrite, 0, 2, true, 0, 1, 1, 0 },
    { "offlineGetCurrentPass", D1_CALL(e.offlineGetCurrentPass()), audioMasterOfflineGetCurrentPass, 0, 0, false, 0,
      7, 1, 0 },
    { "offlineGetCurrentMetaPass", D1_CALL(e.offlineGetCurrentMetaPass()), audioMasterOfflineGetCurrentMetaPass, 0,
      0, false, 0, 7, 1, 0 },
    { "wantEvents", D1_VOID_CALL(e.wantEvents(1)), audioMasterWantMidi, 0, 1, false, 0, 1, 0, 0 },
    { "tempoAt", D1_CALL(e.tempoAt(1000)), audioMasterTempoAt, 0, 1000, false, 0, 1200000, 1200000, 0 },
    { "getNumAutomatableParameters", D1_CALL(e.getNumAutomatableParameters()),
      audioMasterGetNumAutomatableParameters, 0, 0, false, 0, 16, 16, 0 },
    { "getParameterQuantization", D1_CALL(e.getParameterQuantization()), audioMasterGetParameterQuantization, 0, 0,
      false, 0, 1, 1, 0 },
    { "needIdle", D1_CALL(e.needIdle()), audioMasterNeedIdle, 0, 0, false, 0, 1, 1, 0 },
    { "getPreviousPlug (input not sent)", D1_POINTER_CALL(e.getPreviousPlug(3)), audioMasterGetPreviousPlug, 0, 0,
      false, 0, scratchAnswer, scratchAnswer, 0 },
    { "getNextPlug (output not sent)", D1_POINTER_CALL(e.getNextPlug(3)), audioMasterGetNextPlug, 0, 0, false, 0,
      scratchAnswer, scratchAnswer, 0 },
    { "willProcessReplacing", D1_CALL(e.willProcessReplacing()), audioMasterWillReplaceOrAccumulate, 0, 0, false, 0,
      2, 2, 0 },
    { "setOutputSamplerate", D1_VOID_CALL(e.setOutputSamplerate(96000.0f)), audioMasterSetOutputSampleRate, 0, 0,
      false, 96000.0f, 1, 0, 0 },
    { "getInputSpeakerArrangement", D1_POINTER_CALL(e.getInputSpeakerArrangement()),
      audioMasterGetInputSpeakerArrangement, 0, 0, false, 0, scratchAnswer, scratchAnswer, 0 },
    { "getOutputSpeakerArrangement", D1_POINTER_CALL(e.getOutputSpeakerArrangement()),
      audioMasterGetOutputSpeakerArrangement, 0, 0, false, 0, scratchAnswer, scratchAnswer, 0 },
    { "openWindow", D1_POINTER_CALL(e.openWindow(scratchWindow)), audioMasterOpenWindow, 0, 0, true, 0,
      scratchAnswer, scratchAnswer, 0 },
    { "closeWindow", D1_CALL(e.closeWindow(scratchWindow)), audioMasterCloseWindow, 0, 0, true, 0, 1, 1, 0 },
};

#undef D1_CALL
#undef D1_POINTER_CALL
#undef D1_VOID_CALL
} // namespace

// Runs each host-call row against a fresh effect with a host and another without one, checking the
// single recorded request and both results.
TEST_F(AudioEffectXHost, HostCallsSendTheirRequestAndReadTheAnswer)
{
    for (const HostCallCase& c : hostCalls)
    {
        SCOPED_TRACE(c.name);
        // Resetting calls and answers isolates each row, so only this row's request is recorded
        // and only its answer is configured.
        calls.clear();
        answers.clear();
        answer(c.opcode, c.hostAnswer);

        // A new effect for every row; all of them are closed by teardown, which keeps the instance
        // count check valid.
        PlainTestEffect* const withHost = make();
        EXPECT_EQ(c.expected, c.call(*withHost));
        // Exactly one host request per member call; the field checks below need the first record,
        // so the row stops here if there is none.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(withHost->getAeffect(), calls[0].effect);
        EXPECT_EQ(c.opcode, calls[0].opcode);
        EXPECT_EQ(c.index, calls[0].index);
        EXPECT_EQ(c.value, calls[0].value);
        // Null is expected whenever the row does not mark the request as sending the scratch
        // buffer.
        EXPECT_EQ(c.sendsScratch ? static_cast<void*>(hostScratch) : nullptr, calls[0].ptr);
        EXPECT_EQ(c.opt, calls[0].opt);

        // Calls on this effect must not reach the recording host; only the returned fallback is
        // checked.
        PlainTestEffect* const withoutHost = make(nullptr);
        EXPECT_EQ(c.expectedWithoutHost, c.call(*withoutHost));
    }
}

// The host is set up to answer 1, so a false result together with no recorded call proves that a
// null pointer is refused before anything is sent.
TEST_F(AudioEffectXHost, HostCallsWithANullPointerAreNotSent)
{
    PlainTestEffect* const object = make();
    answers[audioMasterOpenFileSelector] = answers[audioMasterCloseFileSelector] = answers[audioMasterGetChunkFile] = 1;
    EXPECT_FALSE(object->openFileSelector(nullptr));
    EXPECT_FALSE(object->closeFileSelector(nullptr));
    EXPECT_FALSE(object->getChunkFile(nullptr));
    EXPECT_TRUE(calls.empty());
}

TEST_F(AudioEffectXHost, CanHostDoPassesTheText)
{
    PlainTestEffect* const object = make();
    answer(audioMasterCanDo, 1);
    // A string literal is passed as the request text; the recording host keeps its content for
    // comparison.
    EXPECT_EQ(1, object->canHostDo("sizeWindow"));
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("sizeWindow", calls[0].text);
}

// Values read from the host must be stored, so the getters return them afterwards.
TEST_F(AudioEffectXHost, UpdatedSampleRateAndBlockSizeStay)
{
    PlainTestEffect* const object = make();
    answer(audioMasterGetSampleRate, 96000);
    answer(audioMasterGetBlockSize, 64);
    object->updateSampleRate();
    object->updateBlockSize();
    // The host's integer answer 96000 becomes a float sample rate.
    EXPECT_EQ(96000.0f, object->getSampleRate());
    EXPECT_EQ(64, object->getBlockSize());
}

namespace
{
// Effect that claims only the "receiveVstMidiEvent" capability, answering 0 to any other text.
class MidiEffect : public PlainTestEffect
{
public:
    using PlainTestEffect::PlainTestEffect;
    // Answers 0 rather than -1, so the resume test shows that a plain 0 does not count as
    // accepting MIDI.
    std::int32_t canDo(const char* text) override { return std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : 0; }
};
} // namespace

// Resumes a MIDI-capable effect twice, a synth and a plain effect, and checks which resumes ask
// the host for MIDI events.
TEST_F(AudioEffectXHost, ResumeAsksForMidiWhenTheEffectTakesIt)
{
    AEffect* const midiEffect = make<MidiEffect>()->getAeffect();
    PlainTestEffect* const synth = make();
    // Marking the effect as a synth is what makes it ask for MIDI on resume, and also what sets
    // its plug category.
    synth->isSynth();
    AEffect* const plain = make()->getAeffect();

    // effMainsChanged with value 1 is a resume; the MIDI effect is resumed twice to show that the
    // request is repeated each time.
    for (AEffect* effect : { midiEffect, midiEffect, synth->getAeffect(), plain })
        dispatch(effect, effMainsChanged, 0, 1);

    const auto wants = callsWith(audioMasterWantMidi);
    ASSERT_EQ(3u, wants.size()) << "on every resume of the MIDI effect and the synth; never for the plain one";
    EXPECT_EQ(midiEffect, wants[0].effect);
    EXPECT_EQ(midiEffect, wants[1].effect);
    EXPECT_EQ(synth->getAeffect(), wants[2].effect);
    for (const Call& call : wants)
        EXPECT_EQ(1, call.value);

    EXPECT_EQ(kPlugCategSynth, dispatch(synth->getAeffect(), effGetPlugCategory));
    EXPECT_EQ(kPlugCategUnknown, dispatch(plain, effGetPlugCategory));
}

namespace
{
// Indexes speakers by pointer arithmetic, because allocated arrangements can hold more entries
// than the struct's declared array.
VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, int index)
{
    return arrangement->speakers + index; // allocated arrangements may hold more than the declared array
}
} // namespace

// Checks allocation size and zeroing, reallocation, refusal of bad arguments, and that
// deallocation clears the caller's pointer.
TEST_F(AudioEffectXHost, AllocateArrangementMakesAZeroedArrangementOfTheRequestedSize)
{
    PlainTestEffect* const object = make();
    VstSpeakerArrangement* arrangement = nullptr;
    ASSERT_TRUE(object->allocateArrangement(&arrangement, 2));
    ASSERT_NE(nullptr, arrangement);
    EXPECT_EQ(2, arrangement->numChannels);
    EXPECT_EQ(0, arrangement->type);
    const auto* bytes = reinterpret_cast<const unsigned char*>(arrangement);
    // Treats the first 8 bytes as the type and channel-count header and each speaker entry as 112
    // bytes, so for two channels every byte of the speaker storage must be zero.
    for (int i = 8; i < 8 + 2 * 112; ++i)
        ASSERT_EQ(0, bytes[i]) << "byte " << i;

    // Reallocating releases the previous block (the leak checker watches), also for zero channels.
    ASSERT_TRUE(object->allocateArrangement(&arrangement, 12));
    // Writing to speaker 11 below proves the block really holds 12 entries; memory checkers would
    // flag a short allocation.
    EXPECT_EQ(12, arrangement->numChannels);
    speakerAt(arrangement, 11)->type = 5; // the whole block is there
    ASSERT_TRUE(object->allocateArrangement(&arrangement, 0));
    EXPECT_EQ(0, arrangement->numChannels);

    VstSpeakerArrangement* const kept = arrangement;
    // A refused request must not free or replace what the pointer already holds.
    EXPECT_FALSE(object->allocateArrangement(&arrangement, -1)) << "a negative channel count is refused";
    EXPECT_EQ(kept, arrangement) << "and the arrangement held is left alone";
    // A null pointer-to-pointer is refused.
    EXPECT_FALSE(object->allocateArrangement(nullptr, 2));

    EXPECT_TRUE(object->deallocateArrangement(&arrangement));
    EXPECT_EQ(nullptr, arrangement);
    // Deallocating an already null arrangement, or passing a null slot, still answers true.
    EXPECT_TRUE(object->deallocateArrangement(&arrangement)) << "true in every case";
    EXPECT_TRUE(object->deallocateArrangement(nullptr));
}

// Checks that copySpeaker copies every field, terminates a name that fills the whole array, and
// refuses null arguments.
TEST_F(AudioEffectXHost, CopySpeakerCopiesEveryFieldAndCutsTheName)
{
    PlainTestEffect* const object = make();
    VstSpeakerProperties from {};
    from.azimuth = 0.5f;
    from.elevation = -0.25f;
    from.radius = 2.0f;
    from.reserved = 3.0f;
    std::memset(from.name, 'n', sizeof(from.name)); // 64 characters, no terminator
    from.type = 7;
    std::memset(from.future, 0xAB, sizeof(from.future));

    VstSpeakerProperties to {};
    ASSERT_TRUE(object->copySpeaker(&to, &from));
    EXPECT_EQ(0.5f, to.azimuth);
    EXPECT_EQ(-0.25f, to.elevation);
    EXPECT_EQ(2.0f, to.radius);
    EXPECT_EQ(3.0f, to.reserved);
    // A name of 64 'n' characters without a terminator comes out as 63 characters followed by a
    // terminator.
    EXPECT_EQ(std::string(63, 'n'), std::string(to.name));
    EXPECT_EQ(7, to.type);
    // The reserved future bytes are copied as well, byte for byte.
    EXPECT_EQ(0, std::memcmp(to.future, from.future, sizeof(to.future)));

    EXPECT_FALSE(object->copySpeaker(nullptr, &from));
    EXPECT_FALSE(object->copySpeaker(&to, nullptr));
}

// Checks that matchArrangement replaces the target with a copy of the source's type and all
// speakers, and how it handles a null or invalid source.
TEST_F(AudioEffectXHost, MatchArrangementCopiesTypeAndEverySpeaker)
{
    PlainTestEffect* const object = make();
    VstSpeakerArrangement* from = nullptr;
    ASSERT_TRUE(object->allocateArrangement(&from, 10)); // more speakers than the declared array
    from->type = 3;
    for (int i = 0; i < 10; ++i)
    {
        speakerAt(from, i)->type = 100 + i;
        speakerAt(from, i)->azimuth = static_cast<float>(i);
        // Distinct type, azimuth and name per speaker so a copy that shifted or skipped entries
        // would be caught.
        std::strcpy(speakerAt(from, i)->name, ("speaker " + std::to_string(i)).c_str());
    }

    VstSpeakerArrangement* to = nullptr;
    // The target starts with a one-speaker arrangement, so the match must reallocate it to the
    // source's ten speakers.
    ASSERT_TRUE(object->allocateArrangement(&to, 1)); // replaced by the match
    ASSERT_TRUE(object->matchArrangement(&to, from));
    EXPECT_EQ(3, to->type);
    ASSERT_EQ(10, to->numChannels);
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(100 + i, speakerAt(to, i)->type);
        EXPECT_EQ(static_cast<float>(i), speakerAt(to, i)->azimuth);
        EXPECT_EQ("speaker " + std::to_string(i), std::string(speakerAt(to, i)->name));
    }

    EXPECT_FALSE(object->matchArrangement(&to, nullptr));
    // A null source returns false before touching the target, which still holds the ten-speaker
    // copy.
    EXPECT_NE(nullptr, to) << "a refused match leaves the target alone";
    from->numChannels = -3;
    // A negative count is caught only after the target was released, which is why the target ends
    // up null.
    EXPECT_FALSE(object->matchArrangement(&to, from)) << "a negative count in the source is refused";
    EXPECT_EQ(nullptr, to);

    // Both arrangements are released here; the second call is on a null target and still succeeds.
    object->deallocateArrangement(&from);
    object->deallocateArrangement(&to);
}

// One call must set both the block size and the sample rate, each readable through its getter.
TEST_F(AudioEffectXHost, SetBlockSizeAndSampleRateStoresBoth)
{
    PlainTestEffect* const object = make();
    object->setBlockSizeAndSampleRate(128, 22050.0f);
    EXPECT_EQ(128, object->getBlockSize());
    EXPECT_EQ(22050.0f, object->getSampleRate());
}
