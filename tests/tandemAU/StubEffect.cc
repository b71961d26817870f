// A small VST 2 effect for the driver tests: parameters, programs and chunks as the
// tests configure them, and a log of every call it receives. One record per process.

#include "tandemAU/StubEffect.h"

#include "framework/plugin/vst2/AEffEditor.h"
#include "framework/plugin/vst2/AEffect.h"
#include "framework/plugin/vst2/VstEvents.h"
#include "framework/plugin/vst2/VstTimeInfo.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// C linkage and default visibility keep the exported names unmangled and visible, so the test
// bundle can look them up by name.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

using namespace stubeffect;

namespace
{
// One program's parameter values and its name; the 64-byte name buffer bounds every snprintf into
// it.
struct Program
{
    float values[maxParameters] = {};
    char name[64] = {};
};

// All state below is process-wide: a single AEffect record, shared by every entry call, and
// stubConfigure resets most of it.
Settings settings;
AEffect record;
// Set by enter and used by every later call back to the host, so no callback can happen before an
// entry function has run.
AudioMasterCallback audioMaster = nullptr;
// Every dispatcher, setParameter and process call in arrival order, capped at maxCalls.
std::vector<Call> calls;
Program programs[maxPrograms];
int currentProgram = 0;
// 0 until an entry runs; then 1 for main_macho and 2 for VSTPluginMain. The -1 values below mean
// the event has not happened since the last stubConfigure.
std::int32_t entryUsed = 0;
std::intptr_t versionAnswer = -1;
std::intptr_t lastChunkSize = -1;
std::intptr_t sizeWindowAnswer = -1;
std::vector<unsigned char> chunk;
ERect rect{0, 0, 200, 300};
std::vector<ReceivedMidi> midi;
VstTimeInfo lastTime{};
bool gotTime = false;
std::intptr_t lastInputSilent = -1;
// Whether the host has resumed the effect, the blocks in progress, and the blocks that ran
// while it was suspended or during which another thread suspended or resumed it.
std::atomic<bool> resumed{false};
// These are atomics because processReplacing may run on another thread while effMainsChanged
// arrives through the dispatcher.
std::atomic<int> processing{0};
std::atomic<std::int32_t> blocksWhileSuspended{0};
Display* editorDisplay = nullptr;
unsigned long editorWindow = 0;

// Packs four characters with the first in the top byte; for example, "abcd" gives 0x61626364.
constexpr std::int32_t fourCC(const char* text)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(text[0]) << 24) | (static_cast<std::uint32_t>(text[1]) << 16)
                                     | (static_cast<std::uint32_t>(text[2]) << 8) | static_cast<std::uint32_t>(text[3]));
}

/** The wrapper's vendor-specific extension: value/text conversions ("v=0.250"),
    silence hints. */
std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr)
{
    // With extensions off, every vendor call answers 0, as a plain effect would.
    if (!settings.tandemExtensions)
        return 0;
    if (index == fourCC("tHi!"))
        return 1;
    // Value to text: the float at the start of the buffer is read first and then overwritten with
    // text. For example, 0.25 with value 3 gives "  v=0.250 p3", leading spaces included.
    if (index == fourCC("tV2S") && ptr != nullptr)
    {
        if (settings.unterminatedTexts)
        {
            // Fills 2048 bytes with no terminator, so the caller's buffer must be at least that
            // large.
            std::memset(ptr, 'x', 2048);
            return 1;
        }
        float v = 0.0f;
        std::memcpy(&v, ptr, sizeof(v));
        std::snprintf(static_cast<char*>(ptr), 64, "  v=%.3f p%d", static_cast<double>(v), static_cast<int>(value));
        return 1;
    }
    if (index == fourCC("tS2V") && ptr != nullptr)
    {
        const char* text = static_cast<const char*>(ptr);
        // Text that does not start with "v=" is refused with 0; otherwise, the parsed float
        // replaces the start of the buffer.
        if (std::strncmp(text, "v=", 2) != 0)
            return 0;
        const float v = std::strtof(text + 2, nullptr);
        std::memcpy(ptr, &v, sizeof(v));
        return 1;
    }
    if (index == fourCC("tI00"))
    {
        // Only recorded for stubLastInputSilent; the answer is always 0.
        lastInputSilent = value;
        return 0;
    }
    if (index == fourCC("tO00"))
        return settings.outputSilentAnswer;
    return 0;
}

void openEditor(void* parent)
{
    // A window is made only when the settings ask for an X11 editor and the host passed a parent
    // window.
    if (!settings.x11Editor || parent == nullptr)
        return;
    editorDisplay = XOpenDisplay(nullptr);
    if (editorDisplay == nullptr)
        return;
    editorWindow = XCreateSimpleWindow(editorDisplay, reinterpret_cast<Window>(parent), 0, 0,
                                       static_cast<unsigned>(rect.right - rect.left),
                                       static_cast<unsigned>(rect.bottom - rect.top), 0, 0, 0x336699);
    XMapWindow(editorDisplay, editorWindow);
    // XSync makes sure the window exists on the server before effEditOpen returns.
    XSync(editorDisplay, False);
}

void closeEditor()
{
    // Does nothing if no window was opened, so effEditClose without an open is harmless.
    if (editorDisplay == nullptr)
        return;
    XDestroyWindow(editorDisplay, editorWindow);
    XCloseDisplay(editorDisplay);
    editorDisplay = nullptr;
    editorWindow = 0;
}

// Enough for any test; a long fuzzing run keeps its memory bounded.
constexpr size_t maxCalls = 1 << 16;

void log(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt)
{
    // Calls beyond the cap are dropped, so stubCallCount never exceeds maxCalls.
    if (calls.size() < maxCalls)
        calls.push_back({opcode, index, value, opt});
}

int programCountForData()
{
    // At least one program's data exists even when the effect reports no programs; numPrograms
    // must not exceed maxPrograms.
    return settings.numPrograms > 0 ? settings.numPrograms : 1;
}

std::intptr_t dispatcher(AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt)
{
    // Every opcode is logged before it is handled, including the ones the default case ignores.
    log(opcode, index, value, opt);
    switch (opcode)
    {
    case effOpen:
        if (settings.wantMidiOnOpen)
            audioMaster(&record, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
        return 0;
    case effSetProgram:
        // An out-of-range program number is ignored, and the current program stays as it was.
        if (value >= 0 && value < programCountForData())
            currentProgram = static_cast<int>(value);
        return 0;
    case effGetProgram:
        return settings.overrideGetProgram ? settings.getProgramAnswer : currentProgram;
    case effSetProgramName:
        // Longer names are cut to 63 characters plus the terminator.
        std::snprintf(programs[currentProgram].name, sizeof(programs[currentProgram].name), "%s",
                      static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        // The caller's buffer must hold up to 64 bytes.
        std::strcpy(static_cast<char*>(ptr), programs[currentProgram].name);
        return 0;
    case effGetProgramNameIndexed:
        // Answers 1 only for an index within the program count, and 0 otherwise.
        if (index < 0 || index >= programCountForData())
            return 0;
        std::strcpy(static_cast<char*>(ptr), programs[index].name);
        return 1;
    case effGetParamName:
        // A deliberately long name; up to 64 bytes are written, so the caller's buffer must hold
        // that many.
        std::snprintf(static_cast<char*>(ptr), 64, "Parameter %d with a long name", index);
        return 0;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &rect;
        return 1;
    case effEditOpen:
        if (settings.sizeWindowInEditOpen)
            sizeWindowAnswer = audioMaster(&record, audioMasterSizeWindow, 300, 200, nullptr, 0.0f);
        if (settings.editOpenAnswer != 0)
            openEditor(ptr);
        // The window opens only when the configured answer is nonzero, and that answer is what the
        // host sees.
        return settings.editOpenAnswer;
    case effEditClose:
        closeEditor();
        return 0;
    case effProcessEvents:
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        for (std::int32_t i = 0; events != nullptr && i < events->numEvents; ++i)
        {
            const auto* event = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            // Only MIDI events are kept; other event types and null entries are skipped, and the
            // list is capped like the call log.
            if (event != nullptr && event->type == kVstMidiType && midi.size() < maxCalls)
                midi.push_back({event->deltaFrames,
                                {event->midiData[0], event->midiData[1], event->midiData[2], event->midiData[3]}});
        }
        return 1;
    }
    case effGetInputProperties:
    case effGetOutputProperties:
    {
        if (!settings.pinLabels || ptr == nullptr)
            return 0;
        // The record's label (64 chars), then its flags: active, and stereo on even pins.
        auto* properties = static_cast<char*>(ptr);
        std::snprintf(properties, 64, "%s %d", opcode == effGetInputProperties ? "In" : "Out", index);
        // An even pin gets flags 3 and an odd pin flags 1; for example, pin 2 is marked stereo and
        // pin 1 is not.
        const std::int32_t flags = index % 2 == 0 ? 3 : 1;
        std::memcpy(properties + 64, &flags, sizeof(flags));
        return 1;
    }
    case effIdle:
        if (settings.idleHook != nullptr)
            settings.idleHook(settings.idleHookData);
        return 0;
    case effMainsChanged:
        // A suspend or resume that arrives while a block is inside processReplacing counts as a
        // block during suspension.
        if (processing.load() > 0)
            blocksWhileSuspended.fetch_add(1);
        // Any nonzero value means resumed.
        resumed.store(value != 0);
        return 0;
    case effGetTailSize:
        return settings.tailSize;
    case effSetBypass:
        return settings.bypassAnswer;
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr);
    case effCanDo:
        if (ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0)
            return settings.canDoMidiAnswer;
        return 0;
    case effGetChunk:
    {
        // A program chunk: the current program; a bank chunk: all of them.
        chunk.clear();
        // A nonzero index asks for a program chunk: only the current program. A zero index asks
        // for a bank chunk: every program. With 3 parameters and 4 programs, a bank is 48 bytes.
        const int first = index != 0 ? currentProgram : 0;
        const int last = index != 0 ? currentProgram + 1 : programCountForData();
        for (int p = first; p < last; ++p)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(programs[p].values);
            chunk.insert(chunk.end(), bytes, bytes + sizeof(float) * static_cast<size_t>(settings.numParams));
        }
        *static_cast<void**>(ptr) = chunk.data();
        return static_cast<std::intptr_t>(chunk.size());
    }
    case effSetChunk:
    {
        lastChunkSize = value;
        const size_t programBytes = sizeof(float) * static_cast<size_t>(settings.numParams);
        const int first = index != 0 ? currentProgram : 0;
        const int count = index != 0 ? 1 : programCountForData();
        // Values are copied only when the size matches the program or bank exactly; any other size
        // leaves them unchanged, yet the configured answer is still returned.
        if (static_cast<size_t>(value) == programBytes * static_cast<size_t>(count))
            for (int p = 0; p < count; ++p)
                std::memcpy(programs[first + p].values, static_cast<const unsigned char*>(ptr) + programBytes * static_cast<size_t>(p),
                            programBytes);
        return settings.setChunkAnswer;
    }
    default:
        return 0;
    }
}

void setParameter(AEffect*, std::int32_t index, float value)
{
    // Logged under the setParameterCall opcode, and written into the current program only.
    log(setParameterCall, index, 0, value);
    if (index >= 0 && index < settings.numParams)
        programs[currentProgram].values[index] = value;
}

float getParameter(AEffect*, std::int32_t index)
{
    return index >= 0 && index < settings.numParams ? programs[currentProgram].values[index] : 0.0f;
}

void processReplacing(AEffect*, float** inputs, float** outputs, std::int32_t frames)
{
    processing.fetch_add(1);
    // A block that starts while the effect is not resumed counts as one run while suspended.
    if (!resumed.load())
        blocksWhileSuspended.fetch_add(1);
    if (settings.processHook != nullptr)
        settings.processHook(settings.processHookData);
    log(processCall, 0, frames, 0.0f);
    if (settings.askTimeInProcess)
    {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(audioMaster(&record, audioMasterGetTime, 0, 0xFFFF, nullptr, 0.0f));
        // The answer is copied only when the host returned a time record.
        gotTime = time != nullptr;
        if (gotTime)
            lastTime = *time;
    }
    // In place: each output sample is written after its input sample was read.
    for (std::int32_t k = 0; k < settings.numOutputs; ++k)
        for (std::int32_t i = 0; i < frames; ++i)
        {
            const float in = k < settings.numInputs ? inputs[k][i] : 0.0f;
            // Each channel gets its own offset, k + 1, so outputs can be told apart; an output
            // with no matching input is the constant k + 1.
            outputs[k][i] = processGain * in + static_cast<float>(k + 1);
        }
    // Decremented last, so effMainsChanged sees the block as in progress for its whole run.
    processing.fetch_sub(1);
}

AEffect* enter(AudioMasterCallback callback, std::int32_t entry)
{
    // Records which export was used and keeps the host callback for all later calls.
    entryUsed = entry;
    audioMaster = callback;
    if (settings.askVersionInEntry)
        versionAnswer = callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (settings.entryAnswer == answerNull)
        return nullptr;
    // The record is rebuilt from the settings on each entry; answerNull returns nothing, and
    // answerBadMagic gives a wrong magic number.
    record = AEffect{};
    record.magic = settings.entryAnswer == answerBadMagic ? 0x12345678 : kEffectMagic;
    record.dispatcher = dispatcher;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.processReplacing = processReplacing;
    record.numPrograms = settings.numPrograms;
    record.numParams = settings.numParams;
    record.numInputs = settings.numInputs;
    record.numOutputs = settings.numOutputs;
    record.flags = settings.flags;
    record.uniqueID = settings.uniqueID;
    record.version = settings.version;
    record.initialDelay = settings.initialDelay;
    if (settings.askIdWithRecordInEntry)
        callback(&record, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    return &record;
}
} // namespace

STUB_EXPORT void stubConfigure(const Settings* newSettings)
{
    // The settings must be given before an entry function runs, since enter builds the record from
    // them.
    settings = *newSettings;
    calls.clear();
    for (int p = 0; p < maxPrograms; ++p)
    {
        programs[p] = Program{};
        std::snprintf(programs[p].name, sizeof(programs[p].name), "Program %d", p);
        for (int i = 0; i < maxParameters; ++i)
            programs[p].values[i] = static_cast<float>((p * 7 + i * 3) % 10) / 10.0f;
    }
    currentProgram = 0;
    entryUsed = 0;
    versionAnswer = -1;
    lastChunkSize = -1;
    sizeWindowAnswer = -1;
    midi.clear();
    lastTime = VstTimeInfo{};
    gotTime = false;
    lastInputSilent = -1;
    resumed.store(false);
    blocksWhileSuspended.store(0);
}

STUB_EXPORT std::int32_t stubBlocksWhileSuspended()
{
    return blocksWhileSuspended.load();
}

STUB_EXPORT std::int32_t stubEntryUsed()
{
    return entryUsed;
}

STUB_EXPORT std::intptr_t stubVersionAnswer()
{
    return versionAnswer;
}

STUB_EXPORT std::int32_t stubCallCount()
{
    return static_cast<std::int32_t>(calls.size());
}

STUB_EXPORT Call stubCallAt(std::int32_t i)
{
    // at() throws std::out_of_range for an index beyond the log.
    return calls.at(static_cast<size_t>(i));
}

STUB_EXPORT std::intptr_t stubCallHost(bool withRecord, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt)
{
    // Lets a test make the effect call its host on demand; an entry must have run first, so the
    // callback is set.
    return audioMaster(withRecord ? &record : nullptr, opcode, index, value, ptr, opt);
}

STUB_EXPORT float stubValue(std::int32_t program, std::int32_t index)
{
    // program must be below maxPrograms and index below maxParameters.
    return programs[program].values[index];
}

STUB_EXPORT void stubSetValue(std::int32_t program, std::int32_t index, float value)
{
    programs[program].values[index] = value;
}

STUB_EXPORT const char* stubProgramName(std::int32_t program)
{
    return programs[program].name;
}

STUB_EXPORT void stubSetProgramName(std::int32_t program, const char* name)
{
    std::snprintf(programs[program].name, sizeof(programs[program].name), "%s", name);
}

STUB_EXPORT std::int32_t stubCurrentProgram()
{
    return currentProgram;
}

STUB_EXPORT std::intptr_t stubLastChunkSize()
{
    return lastChunkSize;
}

STUB_EXPORT std::intptr_t stubSizeWindowAnswer()
{
    return sizeWindowAnswer;
}

STUB_EXPORT std::int32_t stubMidiCount()
{
    return static_cast<std::int32_t>(midi.size());
}

STUB_EXPORT ReceivedMidi stubMidiAt(std::int32_t i)
{
    return midi.at(static_cast<size_t>(i));
}

STUB_EXPORT bool stubLastTimeInfo(void* copy, std::int32_t capacity)
{
    // Fails until a process block received a time record, and when the caller's buffer is smaller
    // than VstTimeInfo.
    if (!gotTime || capacity < static_cast<std::int32_t>(sizeof(VstTimeInfo)))
        return false;
    std::memcpy(copy, &lastTime, sizeof(VstTimeInfo));
    return true;
}

STUB_EXPORT std::intptr_t stubLastInputSilent()
{
    return lastInputSilent;
}

STUB_EXPORT unsigned long stubEditorWindow()
{
    return editorWindow;
}

#ifndef D1_STUB_WITHOUT_MAIN_MACHO
STUB_EXPORT AEffect* main_macho(AudioMasterCallback callback)
{
    // Entry tag 1, which stubEntryUsed reports.
    return enter(callback, 1);
}
#endif

STUB_EXPORT AEffect* VSTPluginMain(AudioMasterCallback callback)
{
    // Entry tag 2, which stubEntryUsed reports.
    return enter(callback, 2);
}
