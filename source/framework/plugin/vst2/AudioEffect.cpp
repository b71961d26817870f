#include "framework/plugin/vst2/AudioEffect.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Mutex.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
constexpr std::int32_t effectIdentity = fourCharacterCode('N', 'v', 'E', 'f');
constexpr std::int32_t noEffectUniqueID = fourCharacterCode('N', 'o', 'E', 'f');

/** Copies at most maxLen characters and always terminates at text[maxLen]. */
void copyText(char* text, const char* source, std::int32_t maxLen)
{
    if (text == nullptr || maxLen < 0)
        return;
    std::strncpy(text, source, static_cast<std::size_t>(maxLen));
    text[maxLen] = 0;
}

void writeEmptyText(char* text)
{
    if (text != nullptr)
        text[0] = 0;
}

AudioEffect* effectOf(AEffect* e)
{
    return e != nullptr ? static_cast<AudioEffect*>(e->object) : nullptr;
}

constexpr const char* hugeText = "Huge!";
} // namespace

AudioEffect::AudioEffect(AudioMasterCallback audioMasterCallback, std::int32_t numberOfPrograms,
                         std::int32_t numberOfParams)
    : audioMaster(audioMasterCallback), numPrograms(numberOfPrograms), numParams(numberOfParams), cEffect()
{
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numberOfPrograms;
    cEffect.numParams = numberOfParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = noEffectUniqueID;
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
}

AudioEffect::~AudioEffect()
{
    delete editor;
}

std::intptr_t AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float opt)
{
    char* const text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<std::int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();

    // Every opcode that reads or writes through the host's pointer refuses a null pointer.
    case effSetProgramName:
        if (text != nullptr)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr)
            getParameterName(index, text);
        return 0;

    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<std::int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;

    case effEditGetRect:
        if (editor == nullptr || ptr == nullptr)
            return 0;
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        if (editor == nullptr)
            return 0;
        return editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle();
        return 0;

    case effIdentify:
        return effectIdentity;

    case effGetChunk:
        if (ptr == nullptr)
            return 0;
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        if (ptr == nullptr || value < 0 || value > INT32_MAX)
            return 0;
        return setChunk(ptr, static_cast<std::int32_t>(value), index != 0);

    default: // effGetVu, the deprecated editor calls and every unknown opcode
        return 0;
    }
}

void AudioEffect::processDoubleReplacing(double**, double**, std::int32_t) {}

void AudioEffect::setParameter(std::int32_t, float) {}

float AudioEffect::getParameter(std::int32_t)
{
    return 0.0f;
}

void AudioEffect::setParameterAutomated(std::int32_t index, float value)
{
    setParameter(index, value);
    if (audioMaster != nullptr)
        callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char* name)
{
    writeEmptyText(name);
}

void AudioEffect::getParameterLabel(std::int32_t, char* label)
{
    writeEmptyText(label);
}

void AudioEffect::getParameterDisplay(std::int32_t, char* text)
{
    writeEmptyText(text);
}

void AudioEffect::getParameterName(std::int32_t, char* text)
{
    writeEmptyText(text);
}

std::int32_t AudioEffect::getChunk(void**, bool)
{
    return 0;
}

std::int32_t AudioEffect::setChunk(void*, std::int32_t, bool)
{
    return 0;
}

std::int32_t AudioEffect::getMasterVersion()
{
    if (audioMaster == nullptr)
        return 1;
    const auto version = static_cast<std::int32_t>(callHost(audioMasterVersion));
    return version != 0 ? version : 1;
}

std::int32_t AudioEffect::getCurrentUniqueId()
{
    return static_cast<std::int32_t>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle()
{
    callHost(audioMasterIdle);
}

bool AudioEffect::isInputConnected(std::int32_t input)
{
    if (audioMaster == nullptr)
        return true;
    // The host answers 0 for a connected pin.
    return callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(std::int32_t output)
{
    if (audioMaster == nullptr)
        return true;
    return callHost(audioMasterPinConnected, output, 1) == 0;
}

void AudioEffect::process(float**, float**, std::int32_t) {}

void AudioEffect::dB2string(float value, char* text, std::int32_t maxLen)
{
    if (value <= 0.0f)
        copyText(text, "-oo", maxLen);
    else
        float2string(20.0f * std::log10(value), text, maxLen);
}

void AudioEffect::Hz2string(float samples, char* text, std::int32_t maxLen)
{
    if (samples == 0.0f)
        float2string(0.0f, text, maxLen);
    else
        float2string(getSampleRate() / samples, text, maxLen);
}

void AudioEffect::ms2string(float samples, char* text, std::int32_t maxLen)
{
    const double milliseconds = static_cast<double>(samples) * 1000.0 / static_cast<double>(getSampleRate());
    float2string(static_cast<float>(milliseconds), text, maxLen);
}

void AudioEffect::float2string(float value, char* text, std::int32_t maxLen)
{
    // The text has a budget of 8 characters (sign, digits and point). Every integer
    // digit is kept even when that overruns the budget; the fraction fills what is left.
    constexpr int budget = 8;
    double v = value;
    if (std::isnan(v) || v < -9999999.0 || v > 99999999.0)
    {
        copyText(text, hugeText, maxLen);
        return;
    }

    const bool isNegative = v < 0.0;
    int count = 0;
    if (isNegative)
    {
        v = -v;
        count = 1;
    }

    char integerDigits[16];
    int numIntegerDigits = 0;
    auto integerPart = static_cast<std::int64_t>(std::floor(v));
    do
    {
        integerDigits[numIntegerDigits++] = static_cast<char>('0' + integerPart % 10);
        integerPart /= 10;
    } while (integerPart >= 1);
    count += numIntegerDigits + 1; // the digits and the point

    char result[32];
    int length = 0;
    if (isNegative)
        result[length++] = '-';
    while (numIntegerDigits > 0)
        result[length++] = integerDigits[--numIntegerDigits];
    result[length++] = '.';

    if (count < budget)
    {
        // Truncated, never rounded: the digits come from the right of m.
        const int numFractionDigits = budget - count;
        double m = std::fmod(v, 1.0) * std::pow(10.0, numFractionDigits);
        for (int i = numFractionDigits - 1; i >= 0; --i)
        {
            if (m > 0.0)
            {
                result[length + i] = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
                m /= 10.0;
            }
            else
            {
                result[length + i] = '0';
            }
        }
        length += numFractionDigits;
    }
    result[length] = 0;
    copyText(text, result, maxLen);
}

void AudioEffect::int2string(std::int32_t value, char* text, std::int32_t maxLen)
{
    // Nine digits or more show "Huge!", and the same limit holds for negative values.
    if (value >= 100000000 || value <= -100000000)
    {
        copyText(text, hugeText, maxLen);
        return;
    }

    char result[16];
    int length = 0;
    if (value < 0)
    {
        result[length++] = '-';
        value = -value;
    }
    bool hasDigits = false;
    for (std::int32_t divisor = 100000000; divisor >= 1; divisor /= 10)
    {
        const std::int32_t digit = (value / divisor) % 10;
        if (digit != 0 || hasDigits)
        {
            result[length++] = static_cast<char>('0' + digit);
            hasDigits = true;
        }
    }
    if (!hasDigits)
        result[length++] = '0';
    result[length] = 0;
    copyText(text, result, maxLen);
}

void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setFlag(std::int32_t flag, bool state) noexcept
{
    cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
}

std::intptr_t AudioEffect::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                    float opt)
{
    // A host that has closed the effect no longer hears from it.
    if (audioMaster == nullptr || hostLetGo.load())
        return 0;
    // A host may hand the call to another of its threads and wait for it there, and that
    // thread may call this or any other instance meanwhile: a user-interface thread's turn
    // is given up for the call and taken back after it. (The audio thread never has one.)
    const d1framework::ScopedUnlockAll outOfTurn(d1framework::MainLoop::getInstance().getUILock());
    const std::intptr_t answer = audioMaster(&cEffect, opcode, index, value, ptr, opt);
    // A host that closed the effect inside the call may have freed what its answer points at
    // (its time record, say): the answer counts as none.
    return hostLetGo.load() ? 0 : answer;
}

std::intptr_t AudioEffect::dispatchEffectClass(AEffect* e, std::int32_t opcode, std::int32_t index,
                                               std::intptr_t value, void* ptr, float opt)
{
    AudioEffect* const effect = effectOf(e);
    if (effect == nullptr || effect->isClosed())
        return 0;
    // The effect outlives every call under way: code of this effect below the host's
    // effClose (a call into the host that the host answered by closing) still runs on it.
    effect->enterCall();
    std::intptr_t result = effect->dispatcher(opcode, index, value, ptr, opt);
    if (opcode == effClose)
    {
        effect->closed = true;
        result = 1;
        // The host has let the effect go once this returns: what remains of the calls under
        // way, and the deletion after them, no longer reach it.
        if (effect->numEntries.load() > 1)
            effect->hostLetGo = true;
    }
    effect->leaveCall();
    return result;
}

void AudioEffect::leaveCall() noexcept
{
    if (--numEntries != 0 || !closed.load())
        return;
    // The last of the calls under way has returned after effClose. Inside a pump of the main
    // loop, code of the effect may still be under way below this call without one of the
    // host's calls to show it (another instance's idle call delivering an event, a timer or
    // a posted job to this one's editor): the effect goes as that pump returns. The audio
    // thread never pumps, so there the test takes no lock, allocates nothing and deletes
    // at once, as the host's effClose would.
    d1framework::MainLoop& loop = d1framework::MainLoop::getInstance();
    if (loop.isPumpingOnThisThread())
    {
        hostLetGo = true;
        try
        {
            if (loop.deferToEndOfPump([this] {
                    // Deleted as after the host's effClose: without the turn of the idle call
                    // that pumps, since the instance count's lock is taken before it.
                    const d1framework::ScopedUnlockAll outOfTurn(
                        d1framework::MainLoop::getInstance().getUILock());
                    delete this;
                }))
                return;
        }
        catch (const std::bad_alloc&)
        {
            return; // kept for good rather than freed under code that may still run on it
        }
    }
    delete this;
}

float AudioEffect::getParameterClass(AEffect* e, std::int32_t index)
{
    AudioEffect* const effect = effectOf(e);
    return effect != nullptr && !effect->isClosed() ? effect->getParameter(index) : 0.0f;
}

void AudioEffect::setParameterClass(AEffect* e, std::int32_t index, float value)
{
    AudioEffect* const effect = effectOf(e);
    if (effect != nullptr && !effect->isClosed())
        effect->setParameter(index, value);
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames)
{
    AudioEffect* const effect = effectOf(e);
    if (effect != nullptr && !effect->isClosed())
    {
        // A host may close the effect from inside the block (asked for the time, say).
        effect->enterCall();
        effect->process(inputs, outputs, sampleFrames);
        effect->leaveCall();
    }
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs, std::int32_t sampleFrames)
{
    AudioEffect* const effect = effectOf(e);
    if (effect != nullptr && !effect->isClosed())
    {
        // A host may close the effect from inside the block (asked for the time, say).
        effect->enterCall();
        effect->processReplacing(inputs, outputs, sampleFrames);
        effect->leaveCall();
    }
}

void AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              std::int32_t sampleFrames)
{
    AudioEffect* const effect = effectOf(e);
    if (effect != nullptr && !effect->isClosed())
    {
        // A host may close the effect from inside the block (asked for the time, say).
        effect->enterCall();
        effect->processDoubleReplacing(inputs, outputs, sampleFrames);
        effect->leaveCall();
    }
}
