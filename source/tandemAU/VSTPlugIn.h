#pragma once

#include "framework/plugin/vst2/AEffect.h"
#include "platform/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

struct VstEvents;

namespace d1tandem
{
class VSTHost;

/** The AU wrapper's driver of one loaded VST 2 effect: loads the executable of a
    bundle, enters it, answers the effect's audioMaster calls (some itself, the rest
    through its VSTHost) and offers every call the AU side makes as a logged, checked
    operation. Also makes and loads the effect's FXP and FXB program and bank images.
    Owned by the AU component; failures throw the wrapper's exceptions; a broken
    precondition throws TandemException naming the operation and its condition. */
class VSTPlugIn
{
public:
    /** Largest FXP or FXB image made or loaded: images are exchanged with 32-bit sizes. */
    static constexpr std::uint64_t maxImageSize = 0x7FFFFFFF;

    /** Retains the bundle; nothing is loaded until open(). */
    VSTPlugIn(VSTHost& host, CFBundleRef bundle, float sampleRate, std::int32_t blockSize);
    /** Closes the editor, sends effClose, releases the bundle (unloading its
        executable when nothing else holds the bundle). */
    virtual ~VSTPlugIn();
    VSTPlugIn(const VSTPlugIn&) = delete;
    VSTPlugIn& operator=(const VSTPlugIn&) = delete;

    /** Loads the executable, enters "main_macho" (else "VSTPluginMain") and sends effOpen. */
    void open();
    void setSampleRate(float sampleRate);
    void setBlockSize(std::int32_t blockSize);

    void setCurrentProgram(std::int32_t program);
    /** Within 0 .. program count − 1 (0 without programs). */
    std::int32_t getCurrentProgram();
    /** Writes at most 24 characters and a NUL into a buffer of 25. */
    void getCurrentProgramName(char* name);
    /** At most 24 characters. */
    void setCurrentProgramName(const char* name);
    /** False (buffer untouched) when the effect answers 0. */
    bool getProgramName(std::int32_t index, char* name);

    float getParameter(std::int32_t index);
    /** value in 0..1. */
    void setParameter(std::int32_t index, float value);
    void getParameterName(std::int32_t index, char* name);
    void getParameterDisplay(std::int32_t index, char* text);
    void getParameterLabel(std::int32_t index, char* label);
    bool setParameterFromString(std::int32_t index, const char* text);

    void resume();
    void suspend();
    bool wantsMidi();
    void processAccumulating(float** inputs, float** outputs, std::int32_t frames);
    void processEvents(VstEvents* events);
    void processReplacing(float** inputs, float** outputs, std::int32_t frames);
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt);
    bool setBypass(bool bypass);
    bool getInputProperties(std::int32_t pin, VstPinProperties* properties);
    bool getOutputProperties(std::int32_t pin, VstPinProperties* properties);
    std::intptr_t connectInputPin(std::int32_t pin, bool connected);
    std::intptr_t connectOutputPin(std::int32_t pin, bool connected);
    std::intptr_t getTailSize();
    std::intptr_t getVersion();
    /** effIdle, and effEditIdle while the editor is open. Main thread. */
    void idle();

    void getEditorDimensions(std::int32_t& width, std::int32_t& height);
    /** The effect's answer; 0 throws and leaves the editor closed. Main thread. */
    std::intptr_t openEditor(unsigned long window);
    /** The same for a view object. */
    void openEditor(void* view);
    void closeEditor();

    bool hasEditor() const { return (flags() & effFlagsHasEditor) != 0; }
    bool canProcessReplacing() const { return (flags() & effFlagsCanReplacing) != 0; }
    bool hasProgramChunks() const { return (flags() & effFlagsProgramChunks) != 0; }
    bool dontProcessSilence() const { return (flags() & effFlagsNoSoundInStop) != 0; }
    std::int32_t getProgramCount() const;
    std::int32_t getParameterCount() const;
    std::int32_t getInputCount() const;
    std::int32_t getOutputCount() const;
    std::int32_t getInitialDelay() const;
    bool isOpen() const { return openFlag; }
    bool isResumed() const { return resumedFlag; }
    bool isEditorOpen() const { return editorOpenFlag; }
    AEffect* getAEffect() const { return aeffect; }

    /** The current program as 'FPCh' with program chunks, else 'FxCk'; the caller
        frees the array with delete[]. size is 0 until the image is complete. */
    std::uint8_t* createFXP(std::size_t& size);
    /** All programs as 'FBCh' with program chunks, else 'FxBk'. */
    std::uint8_t* createFXB(std::size_t& size);
    /** Loads any of the four kinds. True when everything matched; false when it loaded
        with a difference or the effect refused a chunk. Bad data throws FormatException
        or EOFException; the current program is the one selected before. */
    bool loadFXPOrFXB(std::size_t size, const void* bytes);

    /** Releases a bundle held elsewhere the way the destructor does, and clears the reference. */
    static void releaseVSTBundle(CFBundleRef& bundle);

    /** The callback handed to the effect's entry. */
    static std::intptr_t staticAudioMasterCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                   std::intptr_t value, void* ptr, float opt);

private:
    std::int32_t flags() const;
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    std::intptr_t myAudioMasterCallback(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                        float opt);
    void getTextOf(std::int32_t opcode, std::int32_t index, char* text);
    /** The image header, the parameter count and the current program's name field. */
    std::uint8_t* writeProgramHeader(std::uint8_t* position, std::int32_t kind, std::size_t totalSize);
    std::uint8_t* writeFXPProgram(std::uint8_t* position);
    /** Selects each program below count in turn and visits it; then the one selected before. */
    template <typename Visit>
    void forEachProgram(std::int32_t count, Visit&& visit);
    const std::uint8_t* readFXPProgram(const std::uint8_t* position, const std::uint8_t* end, bool& ok);
    const std::uint8_t* readProgramName(const std::uint8_t* position, const std::uint8_t* end);
    std::uint8_t* writeHeader(std::uint8_t* position, std::int32_t kind, std::size_t totalSize);
    bool loadChunk(const std::uint8_t* position, const std::uint8_t* end, std::int32_t index, const char* endText);

    VSTHost& host;
    CFBundleRef bundleRef;
    AEffect* aeffect = nullptr;
    bool openFlag = false;
    bool resumedFlag = false;
    bool wantsMidiFlag = false;
    bool editorOpenFlag = false;
    bool editorOpening = false; // inside effEditOpen: the editor may ask for its size
    float currentSampleRate;
    std::int32_t currentBlockSize;
};
} // namespace d1tandem
