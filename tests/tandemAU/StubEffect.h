#pragma once

// The control interface of the stub VST 2 effect that the driver tests load: the
// tests set it up before entering it, and read back what the driver sent it.

#include <cstdint>

struct AEffect;

namespace stubeffect
{
enum EntryAnswer : std::int32_t
{
    answerRecord = 0,
    answerNull = 1,
    answerBadMagic = 2,
};

constexpr int maxParameters = 64;
constexpr int maxPrograms = 16;

struct Settings
{
    std::int32_t entryAnswer = answerRecord;
    std::int32_t numParams = 3;
    std::int32_t numPrograms = 2;
    std::int32_t flags = 0x10; // can process replacing
    std::int32_t uniqueID = 0x53747562; // 'Stub'
    std::int32_t version = 7;
    bool askVersionInEntry = true; // audioMasterVersion with a null effect, before the record exists
    bool askIdWithRecordInEntry = false; // audioMasterCurrentId with the record, inside the entry
    bool wantMidiOnOpen = false; // audioMasterWantMidi from effOpen
    std::int32_t canDoMidiAnswer = 0; // effCanDo "receiveVstMidiEvent"
    std::int32_t editOpenAnswer = 1;
    bool sizeWindowInEditOpen = false; // audioMasterSizeWindow 300 x 200 from effEditOpen
    std::int32_t setChunkAnswer = 1;
    bool overrideGetProgram = false; // effGetProgram answers getProgramAnswer
    std::int32_t getProgramAnswer = 0;
    std::int32_t numInputs = 2;
    std::int32_t numOutputs = 2;
    bool tandemExtensions = false; // answers 'tHi!', converts 'tV2S'/'tS2V', reads 'tI00', answers 'tO00'
    std::int32_t outputSilentAnswer = 0; // the answer to 'tO00'
    std::intptr_t tailSize = 0; // effGetTailSize
    std::int32_t initialDelay = 0; // the record's initialDelay
    std::int32_t bypassAnswer = 0; // effSetBypass
    bool askTimeInProcess = false; // audioMasterGetTime from every processReplacing
    bool x11Editor = false; // effEditOpen makes a child X11 window of the given window
    bool pinLabels = false; // pin properties: labels "In k" / "Out k", even pins stereo
    bool unterminatedTexts = false; // 'tV2S' fills its whole 2048-byte buffer with 'x', no NUL
    void (*idleHook)(void* data) = nullptr; // called from effIdle with idleHookData
    void* idleHookData = nullptr;
    void (*processHook)(void* data) = nullptr; // called from processReplacing with processHookData
    void* processHookData = nullptr;
};

/** processReplacing writes output[k][i] = processGain * input[k][i] + k + 1 (input pin
    k when the effect has one, else silence), so a test can tell the pins apart. */
constexpr float processGain = 2.0f;

/** One call the effect received. setParameter is logged with opcode -1, value = index. */
struct Call
{
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    float opt;
};

constexpr std::int32_t setParameterCall = -1;
/** processReplacing is logged with opcode -2, value = frames. */
constexpr std::int32_t processCall = -2;

/** A MIDI event the effect received through effProcessEvents. */
struct ReceivedMidi
{
    std::int32_t deltaFrames;
    unsigned char data[4];
};
} // namespace stubeffect

extern "C" {
/** Resets the effect's state and call log and applies the settings. */
using StubConfigureProc = void (*)(const stubeffect::Settings*);
/** 1 when entered through main_macho, 2 through VSTPluginMain, 0 not yet. */
using StubEntryUsedProc = std::int32_t (*)();
/** The answer the host gave to the version asked inside the entry. */
using StubVersionAnswerProc = std::intptr_t (*)();
using StubCallCountProc = std::int32_t (*)();
using StubCallAtProc = stubeffect::Call (*)(std::int32_t);
/** Calls the host's audioMaster with this effect's record (or null). */
using StubCallHostProc = std::intptr_t (*)(bool withRecord, std::int32_t opcode, std::int32_t index,
                                           std::intptr_t value, void* ptr, float opt);
using StubValueProc = float (*)(std::int32_t program, std::int32_t index);
using StubSetValueProc = void (*)(std::int32_t program, std::int32_t index, float value);
using StubProgramNameProc = const char* (*)(std::int32_t program);
using StubSetProgramNameProc = void (*)(std::int32_t program, const char* name);
using StubCurrentProgramProc = std::int32_t (*)();
/** The size of the last chunk effSetChunk received. */
using StubLastChunkSizeProc = std::intptr_t (*)();
/** The answer of the last audioMasterSizeWindow asked from effEditOpen. */
using StubSizeWindowAnswerProc = std::intptr_t (*)();
/** The MIDI events received since stubConfigure, in order. */
using StubMidiCountProc = std::int32_t (*)();
using StubMidiAtProc = stubeffect::ReceivedMidi (*)(std::int32_t);
/** A copy of the time record the host answered in the last processReplacing
    (asked only with askTimeInProcess); false when the host answered null or none was asked. */
using StubLastTimeInfoProc = bool (*)(void* record, std::int32_t capacity);
/** The last 'tI00' value (input silent), -1 before any. */
using StubLastInputSilentProc = std::intptr_t (*)();
/** The blocks processed while the effect was suspended, or while effMainsChanged came
    (a suspend or a resume under the block), since stubConfigure. */
using StubBlocksWhileSuspendedProc = std::int32_t (*)();
/** The editor's X11 window while it is open, else 0. */
using StubEditorWindowProc = unsigned long (*)();
}
