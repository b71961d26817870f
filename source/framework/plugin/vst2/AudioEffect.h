#pragma once

#include "framework/plugin/vst2/AEffEditor.h"
#include "framework/plugin/vst2/AEffect.h"

#include <atomic>
#include <cstdint>

/** The VST 2 effect base: owns the AEffect record a host holds, routes every call
    that arrives through the record to a virtual operation and gives each one a default.
    Concrete effects derive (through AudioEffectX) and are deleted by effClose.
    No locks: the host's audio thread enters through processReplacing, every other
    call comes on whatever thread the host uses. */
class AudioEffect
{
public:
    /** audioMaster may be null: host calls then answer their value for a missing host. */
    AudioEffect(AudioMasterCallback audioMaster, std::int32_t numPrograms, std::int32_t numParams);
    /** Deletes the editor when one is set. */
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /** Opcodes 0 to 24; any other opcode answers 0. */
    virtual std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(std::int32_t newBlockSize) { blockSize = newBlockSize; }

    /** Audio thread. */
    virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, std::int32_t sampleFrames);

    virtual void setParameter(std::int32_t index, float value);
    virtual float getParameter(std::int32_t index);
    /** setParameter, then tells the host (audioMasterAutomate). */
    virtual void setParameterAutomated(std::int32_t index, float value);

    virtual std::int32_t getProgram() { return curProgram; }
    virtual void setProgram(std::int32_t program) { curProgram = program; }
    virtual void setProgramName(char* name);
    // The text getters write into the host's buffer; the defaults write an empty text.
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(std::int32_t index, char* label);
    virtual void getParameterDisplay(std::int32_t index, char* text);
    virtual void getParameterName(std::int32_t index, char* text);

    /** Stores the address of the chunk through data; returns its size in bytes. */
    virtual std::int32_t getChunk(void** data, bool isPreset = false);
    virtual std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset = false);

    virtual void setUniqueID(std::int32_t iD) { cEffect.uniqueID = iD; }
    virtual void setNumInputs(std::int32_t inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(std::int32_t outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    /** Samples; stored in the record only, nothing is sent to the host. */
    virtual void setInitialDelay(std::int32_t delay) { cEffect.initialDelay = delay; }

    virtual AEffEditor* getEditor() { return editor; }
    virtual AEffect* getAeffect() { return &cEffect; }
    virtual float getSampleRate() { return sampleRate; }
    virtual std::int32_t getBlockSize() { return blockSize; }

    /** The host's VST version; 1 without a host or when it answers 0. */
    virtual std::int32_t getMasterVersion();
    virtual std::int32_t getCurrentUniqueId();
    virtual void masterIdle();

    // Unit-to-text helpers: each writes at most maxLen characters and a
    // terminating 0 at text[maxLen], so text must hold maxLen + 1 bytes.
    virtual void dB2string(float value, char* text, std::int32_t maxLen);
    virtual void Hz2string(float samples, char* text, std::int32_t maxLen);
    virtual void ms2string(float samples, char* text, std::int32_t maxLen);
    /** Eight characters of sign, digits and point; "Huge!" out of range. */
    virtual void float2string(float value, char* text, std::int32_t maxLen);
    virtual void int2string(std::int32_t value, char* text, std::int32_t maxLen);

    // Deprecated operations.
    virtual void process(float** inputs, float** outputs, std::int32_t sampleFrames);
    virtual float getVu() { return 0.0f; }
    virtual void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    virtual void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    virtual void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    virtual void setRealtimeQualities(std::int32_t qualities) { cEffect.realQualities = qualities; }
    virtual void setOfflineQualities(std::int32_t qualities) { cEffect.offQualities = qualities; }
    virtual bool isInputConnected(std::int32_t input);
    virtual bool isOutputConnected(std::int32_t output);

    /** True once the host has closed the effect while code of it still runs: from then on
        nothing reaches the host, and host calls answer 0. */
    bool hasHostLetGo() const noexcept { return hostLetGo.load(); }

    /** Takes ownership; sets effFlagsHasEditor exactly when newEditor is not null. */
    void setEditor(AEffEditor* newEditor);

    // The host entry points stored in the record; each finds the effect through the record's object field.
    /** effClose also deletes the effect and answers 1. An effClose that comes while other
        calls through the record are under way (the host closing the effect from inside a call
        the effect made to it, say a begin-edit of its editor, or the time request of a block)
        deletes it only when the last of them returns, and one inside a pump of the main loop
        (which may be running the effect's editor for another instance's idle call) as that
        pump returns; from then on nothing more reaches the host, and until the effect is gone
        every call of the host through any entry of the record does nothing and answers 0 (a
        second effClose too), so that it is deleted once. */
    static std::intptr_t dispatchEffectClass(AEffect* e, std::int32_t opcode, std::int32_t index,
                                             std::intptr_t value, void* ptr, float opt);
    static float getParameterClass(AEffect* e, std::int32_t index);
    static void setParameterClass(AEffect* e, std::int32_t index, float value);
    static void processClass(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames);
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames);
    static void processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                            std::int32_t sampleFrames);

protected:
    void setFlag(std::int32_t flag, bool state) noexcept;
    /** Marks a call through the record (dispatcher or processing) under way, and its end. The
        end of the last one after effClose deletes the effect; calls that come after effClose
        never enter, so the count reaches 0 once after it. */
    void enterCall() noexcept { ++numEntries; }
    /** True from the host's effClose on, while code of the effect still runs and it is not yet
        deleted: every further call of the host through the record does nothing and answers 0.
        Lock-free: also for the audio thread. */
    bool isClosed() const noexcept { return closed.load(); }
    void leaveCall() noexcept;
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    AudioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    // Calls of the host through the record under way (dispatcher and processing calls), and
    // whether effClose came: the effect is deleted as the last call under way after it returns. An effClose that returned
    // while other calls were still under way let the host go: nothing more reaches it.
    std::atomic<int> numEntries { 0 };
    std::atomic<bool> closed { false };
    std::atomic<bool> hostLetGo { false };
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 1024;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t curProgram = 0;
    AEffect cEffect;
};
