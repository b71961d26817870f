#pragma once

#include "framework/plugin/vst2/AudioEffect.h"
#include "framework/plugin/vst2/VstEvents.h"
#include "framework/plugin/vst2/VstSpeakerArrangement.h"
#include "framework/plugin/vst2/VstTimeInfo.h"

#include <cstdint>

/** The extended VST 2 effect base: opcodes 25 to 79, the host calls of the
    extended interface, speaker arrangements and the defaults of every extended
    operation. Adds no fields; concrete effects derive from it. */
class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(AudioMasterCallback audioMaster, std::int32_t numPrograms, std::int32_t numParams);

    /** Opcodes 25 to 79; everything else goes to AudioEffect::dispatcher. */
    std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                             float opt) override;
    /** Asks the host for MIDI (wantEvents) when the effect is a synth or can receive MIDI. */
    void resume() override;

    virtual bool canParameterBeAutomated(std::int32_t index);
    /** text may be null: the host then only asks whether text input is possible. */
    virtual bool string2parameter(std::int32_t index, char* text);
    virtual bool getParameterProperties(std::int32_t index, VstParameterProperties* properties);

    virtual bool beginEdit(std::int32_t index);
    virtual bool endEdit(std::int32_t index);

    virtual bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text);
    virtual bool beginSetProgram();
    virtual bool endSetProgram();
    virtual std::int32_t beginLoadBank(VstPatchChunkInfo* info);
    virtual std::int32_t beginLoadProgram(VstPatchChunkInfo* info);

    virtual bool ioChanged();
    /** Asks the host; a positive answer becomes sampleRate. Returns sampleRate. */
    virtual double updateSampleRate();
    /** Asks the host; a positive answer becomes blockSize. Returns blockSize. */
    virtual std::int32_t updateBlockSize();
    virtual std::int32_t getInputLatency();
    virtual std::int32_t getOutputLatency();

    virtual bool getInputProperties(std::int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(std::int32_t index, VstPinProperties* properties);
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput);
    /** Default: sets both out-pointers to null and answers false. */
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput);
    virtual bool setBypass(bool onOff);
    virtual bool setPanLaw(std::int32_t type, float val);
    virtual bool setProcessPrecision(std::int32_t precision);
    virtual std::int32_t getNumMidiInputChannels();
    virtual std::int32_t getNumMidiOutputChannels();

    /** The host's time record, or null. filter is a set of VstTimeInfoFlags validity bits. Audio thread. */
    virtual VstTimeInfo* getTimeInfo(std::int32_t filter);
    virtual std::int32_t getCurrentProcessLevel();
    virtual std::int32_t getAutomationState();

    virtual std::int32_t processEvents(VstEvents* events);
    /** True when the host answers 1. */
    bool sendVstEventsToHost(VstEvents* events);

    virtual std::int32_t startProcess();
    virtual std::int32_t stopProcess();
    virtual bool processVariableIo(VstVariableIo* varIo);
    virtual std::int32_t setTotalSampleToProcess(std::int32_t value);

    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual std::int32_t getHostVendorVersion();
    virtual std::intptr_t hostVendorSpecific(std::int32_t arg1, std::intptr_t arg2, void* ptrArg, float floatArg);
    /** 1 when the host answers non-zero, else 0. */
    virtual std::int32_t canHostDo(const char* text);
    virtual std::int32_t getHostLanguage();

    virtual void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    virtual void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    virtual std::int32_t getGetTailSize();
    virtual void* getDirectory();

    // Texts written into the host's buffer; the defaults answer false and write nothing.
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual std::int32_t getVendorVersion();
    virtual std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt);
    /** 1 yes, 0 don't know, -1 no. */
    virtual std::int32_t canDo(const char* text);
    virtual std::int32_t getVstVersion();
    /** kPlugCategSynth when effFlagsIsSynth is set, else kPlugCategUnknown. */
    virtual std::int32_t getPlugCategory();

    virtual std::int32_t getMidiProgramName(std::int32_t channel, MidiProgramName* midiProgramName);
    virtual std::int32_t getCurrentMidiProgram(std::int32_t channel, MidiProgramName* currentProgram);
    virtual std::int32_t getMidiProgramCategory(std::int32_t channel, MidiProgramCategory* category);
    virtual bool hasMidiProgramsChanged(std::int32_t channel);
    virtual bool getMidiKeyName(std::int32_t channel, MidiKeyName* keyName);

    virtual bool updateDisplay();
    /** Asks the host to resize the editor window; false when it refuses. Main thread. */
    virtual bool sizeWindow(std::int32_t width, std::int32_t height);
    virtual bool openFileSelector(VstFileSelect* select);
    virtual bool closeFileSelector(VstFileSelect* select);
    virtual std::int32_t getNextShellPlugin(char* name);

    /** Replaces *arrangement by a zeroed one of nbChannels speakers; false for a
        negative count or when memory runs out. Free it with deallocateArrangement. */
    virtual bool allocateArrangement(VstSpeakerArrangement** arrangement, std::int32_t nbChannels);
    virtual bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    virtual bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from);
    /** Makes *to a copy of from, allocated with allocateArrangement. */
    virtual bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);

    virtual bool offlineRead(VstOfflineTask* offline, std::int32_t option, bool readSource = true);
    virtual bool offlineWrite(VstOfflineTask* offline, std::int32_t option);
    virtual bool offlineStart(VstAudioFile* audioFiles, std::int32_t numAudioFiles, std::int32_t numNewAudioFiles);
    virtual std::int32_t offlineGetCurrentPass();
    virtual std::int32_t offlineGetCurrentMetaPass();
    virtual bool offlineNotify(VstAudioFile* ptr, std::int32_t numAudioFiles, bool start);
    virtual bool offlinePrepare(VstOfflineTask* offline, std::int32_t count);
    virtual bool offlineRun(VstOfflineTask* offline, std::int32_t count);
    virtual std::int32_t offlineGetNumPasses();
    virtual std::int32_t offlineGetNumMetaPasses();

    // Deprecated operations.
    virtual void wantEvents(std::int32_t filter = 1);
    virtual std::int32_t tempoAt(std::int32_t pos);
    virtual std::int32_t getNumAutomatableParameters();
    virtual std::int32_t getParameterQuantization();
    virtual std::int32_t getNumCategories();
    virtual bool copyProgram(std::int32_t destination);
    virtual bool needIdle();
    virtual AEffect* getPreviousPlug(std::int32_t input);
    virtual AEffect* getNextPlug(std::int32_t output);
    virtual void inputConnected(std::int32_t index, bool state);
    virtual void outputConnected(std::int32_t index, bool state);
    virtual std::int32_t willProcessReplacing();
    virtual void wantAsyncOperation(bool state = true) { setFlag(effFlagsExtIsAsync, state); }
    virtual void hasExternalBuffer(bool state = true) { setFlag(effFlagsExtHasBuffer, state); }
    virtual std::int32_t reportCurrentPosition();
    virtual float* reportDestinationBuffer();
    virtual void setOutputSamplerate(float samplerate);
    virtual VstSpeakerArrangement* getInputSpeakerArrangement();
    virtual VstSpeakerArrangement* getOutputSpeakerArrangement();
    virtual void* openWindow(VstWindow* window);
    virtual bool closeWindow(VstWindow* window);
    virtual void setBlockSizeAndSampleRate(std::int32_t newBlockSize, float newSampleRate);
    virtual bool getErrorText(char* text);
    virtual void* getIcon();
    virtual bool setViewPosition(std::int32_t x, std::int32_t y);
    virtual std::int32_t fxIdle();
    virtual bool keysRequired();
    virtual bool getChunkFile(void* nativePath);
};
