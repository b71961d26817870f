#include "effect/Engine.h"

#include "effect/FiniteSamples.h"
#include "effect/VoiceMix.h"
#include "framework/foundation/String.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

namespace
{
constexpr const char* parameterNames[Engine::numParameters] = {
    "Size", "Wrath", "Agility", "Strength", "Motion", "Speed",
    "Spindlewarp Mode", "Low Pass Freq", "High Pass Freq", "Dry/Wet", "Widen",
};

constexpr const char* parameterUnits[Engine::numParameters] = {
    "%", "%", "%", "%", "%", "%", "", "Hz", "Hz", "", "%",
};

constexpr float parameterDefaults[Engine::numParameters] = {
    0.4f, 0.5f, 0.4f, 0.4f, 0.3f, 0.3f, 0.0f, 1.0f, 0.0f, 0.5f, 0.1f,
};

// The voices' sum is scaled by about -5 dB, half that again when both banks sound.
constexpr float voiceGain = 0.56234097f;       // 0x3F0FF594
constexpr float spindlewarpGain = 0.28117049f; // 0x3E8FF594

constexpr uint32_t parametersOfTheBanks = ~((1u << Engine::lowPassFreqParameter) | (1u << Engine::highPassFreqParameter)
                                            | (1u << Engine::dryWetParameter));

bool isValidIndex(int index) noexcept
{
    return index >= 0 && index < Engine::numParameters;
}

/** A value as the engine stores it: within 0..1, and 0 never negative (a host's -0 would
    otherwise show as "-0.0%"). Not for NaNs. */
float storableValue(float value) noexcept
{
    value = std::min(std::max(value, 0.0f), 1.0f);
    return value == 0.0f ? 0.0f : value;
}

/** Calls apply(index) for each bit set in mask, lowest first. */
template <typename Apply>
void forEachIndex(uint32_t mask, Apply apply)
{
    for (; mask != 0; mask &= mask - 1)
        apply(__builtin_ctz(mask));
}
} // namespace

float getParameterDefault(int index) noexcept
{
    return isValidIndex(index) ? parameterDefaults[index] : 0.0f;
}

Engine::Engine()
    : ParameterSmoother(numParameters), coreA(ChorusCore::create(0)), coreB(ChorusCore::create(ChorusCore::numVoices))
{
    if (coreA == nullptr || coreB == nullptr)
        throw std::bad_alloc(); // as a plain allocation of the cores would
    for (int i = 0; i < numParameters; ++i)
        values[i].store(parameterDefaults[i], std::memory_order_relaxed);
    applyAllParameters();
}

Engine::~Engine() = default;

void Engine::prepare(double newSampleRate) noexcept
{
    if (!(newSampleRate >= minSampleRate && newSampleRate <= maxSampleRate))
        return;
    const d1framework::ScopedLock lock(mutex);
    if (newSampleRate != sampleRate)
        appliedMask = 0; // every value maps to the DSP anew at another rate
    sampleRate = newSampleRate;
    highPassFadeLength = static_cast<int32_t>(newSampleRate / 100.0);
    highPassFadeStep = 1.0f / static_cast<float>(std::max(highPassFadeLength, 1));
    // After a drop of the rate, a counter past the new length would fade with t > 1.
    highPassFadeCounter = std::min(highPassFadeCounter, highPassFadeLength);
    coreA->setSampleRate(newSampleRate);
    coreB->setSampleRate(newSampleRate);
    lowPass.setSampleRate(newSampleRate);
    highPass.setSampleRate(newSampleRate);
    setSmoothingTime(0.05, newSampleRate);
    clearRamps();
    applyAllParameters();
}

void Engine::setParameter(int index, float value) noexcept
{
    if (!isValidIndex(index) || std::isnan(value))
        return;
    values[index].store(storableValue(value), std::memory_order_relaxed);
    changedValues.fetch_or(uint32_t { 1 } << index, std::memory_order_release);
}

void Engine::setParametersAtOnce(const float* newValues, uint32_t which) noexcept
{
    if (newValues == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(loadLock);
    // A change made before the load lands with it, at once, like a glide already running.
    forEachIndex(changedValues.exchange(0, std::memory_order_acquire), [this](int index) {
        loadedValues[index] = storedValue(index);
        loadedMask |= uint32_t { 1 } << index;
    });
    forEachIndex(which & ((uint32_t { 1 } << numParameters) - 1), [&](int index) {
        if (std::isnan(newValues[index]))
            return;
        const float value = storableValue(newValues[index]);
        values[index].store(value, std::memory_order_relaxed);
        loadedValues[index] = value;
        loadedMask |= uint32_t { 1 } << index;
    });
    // The values' coefficients and delays are computed where they are applied, on the
    // audio thread, whose rounding differs: they are computed in this thread's mode there.
    loadedMode = ProcessorModeScope::getThreadMode();
    hasLoadedValues.store(true, std::memory_order_release); // even without values: glides land
}

void Engine::reset() noexcept
{
    resetPending.store(true, std::memory_order_release);
}

void Engine::clearSignal() noexcept
{
    if (firstBankMayHoldSignal)
        coreA->clearSignal();
    if (secondBankMayHoldSignal)
        coreB->clearSignal();
    firstBankMayHoldSignal = false;
    secondBankMayHoldSignal = modeOn; // it runs from this block on
    lowPass.clearState();
    highPass.clearState();
    std::fill(&lowPassInputs[0][0], &lowPassInputs[0][0] + 4, 0.0f);
}

float Engine::getParameter(int index) const noexcept
{
    return isValidIndex(index) ? storedValue(index) : 0.0f;
}

void Engine::applyAllParameters()
{
    const d1framework::ScopedLock lock(mutex);
    // Everything stored so far goes now; what is handed over meanwhile, the next block takes.
    changedValues.exchange(0, std::memory_order_acquire);
    {
        const std::lock_guard<std::mutex> loadedLock(loadLock);
        loadedMask = 0;
        hasLoadedValues.store(false, std::memory_order_relaxed);
    }
    setSmoothingEnabled(false);
    for (int i = 0; i < numParameters; ++i)
    {
        const float value = storedValue(i);
        setParameterTarget(i, value);
        handedValues[i] = value;
    }
    setSmoothingEnabled(true);
}

void Engine::takeNewValues() noexcept
{
    if (hasLoadedValues.load(std::memory_order_acquire))
    {
        std::unique_lock<std::mutex> lock(loadLock, std::try_to_lock);
        if (lock.owns_lock())
        {
            float loaded[numParameters];
            std::copy(std::begin(loadedValues), std::end(loadedValues), loaded);
            const uint32_t which = loadedMask;
            const ProcessorModeScope::Mode mode = loadedMode;
            loadedMask = 0;
            hasLoadedValues.store(false, std::memory_order_relaxed);
            lock.unlock();
            const ProcessorModeScope loadingThreadsMode(mode);
            applyAtOnce(loaded, which);
        }
    }
    // A value stored after a load was taken above follows it as a glide.
    if (changedValues.load(std::memory_order_relaxed) == 0)
        return;
    forEachIndex(changedValues.exchange(0, std::memory_order_acquire), [this](int index) {
        const float value = storedValue(index);
        // The glide starts from the value handed over before, so a single change glides too.
        setParameterTarget(index, value);
        handedValues[index] = value;
    });
}

void Engine::applyAtOnce(const float* newValues, uint32_t which) noexcept
{
    const uint32_t gliding = getRampingMask();
    clearRamps();
    setSmoothingEnabled(false);
    forEachIndex(which, [&](int index) {
        setParameterTarget(index, newValues[index]);
        handedValues[index] = newValues[index];
    });
    // A glide the values do not replace would otherwise stop halfway, its sound no longer
    // matching the value the host reads: it lands on its target at once, as they do.
    forEachIndex(gliding, [this](int index) { setParameterTarget(index, handedValues[index]); });
    setSmoothingEnabled(true);
}

void Engine::setChorusKernel(ChorusKernel newKernel) noexcept
{
    const d1framework::ScopedLock lock(mutex);
    kernel = isChorusKernelSupported(newKernel) ? newKernel : getFastestChorusKernel();
}

void Engine::setBlockObserver(BlockObserver newObserver, void* newContext) noexcept
{
    const d1framework::ScopedLock lock(mutex);
    blockObserver = newObserver;
    blockObserverContext = newContext;
}

bool Engine::shouldSmooth(int, float)
{
    return true;
}

float Engine::getCurrentValue(int index)
{
    return isValidIndex(index) ? handedValues[index] : 0.0f;
}

void Engine::applyParameter(int index, float value)
{
    if (!isValidIndex(index))
        return;
    const uint32_t bit = uint32_t { 1 } << index;
    // At once (a load, a prepare), the value the DSP already runs with changes nothing; a
    // glide's steps are always applied.
    if (!isSmoothingEnabled() && (appliedMask & bit) != 0 && appliedValues[index] == value)
        return;
    appliedValues[index] = value;
    appliedMask |= bit;
    switch (index)
    {
        case sizeParameter:
        case wrathParameter:
        case agilityParameter:
        case strengthParameter:
        case motionParameter:
        case speedParameter:
        case widenParameter:
            coreA->setParameter(index, value);
            coreB->setParameter(index, value);
            break;
        case spindlewarpModeParameter:
        {
            const bool on = value >= 0.5f;
            if (on && !modeOn)
            {
                // The second bank stood still while off, holding the audio it had then: it
                // starts again from silence, its write position and oscillators where they are.
                if (secondBankMayHoldSignal)
                    coreB->clearSignal();
                secondBankMayHoldSignal = true;
            }
            modeOn = on;
            break;
        }
        case lowPassFreqParameter:
        {
            const double frequency = designFrequency(lowPassCutoff(value));
            if (isSmoothingEnabled()) // a ramp's step: every sample while it runs
            {
                designBiquad(lowPass, biquadLowPass, false, frequency, 0.5, 0.0, 0.0);
                break;
            }
            const Biquad before = lowPass;
            designBiquad(lowPass, biquadLowPass, false, frequency, 0.5, 0.0, 0.0);
            const bool changed = before.getB0() != lowPass.getB0() || before.getB1() != lowPass.getB1()
                                 || before.getB2() != lowPass.getB2() || before.getA1() != lowPass.getA1()
                                 || before.getA2() != lowPass.getA2();
            if (changed)
                settleLowPass();
            break;
        }
        case highPassFreqParameter:
            designBiquad(highPass, biquadHighPass, false, designFrequency(highPassCutoff(value)), 0.5, 0.0, 0.0);
            break;
        case dryWetParameter:
            dryWetGains(value, dryGain, wetGain);
            break;
        default:
            break;
    }
}

double Engine::designFrequency(float cutoff) const noexcept
{
    return std::min(static_cast<double>(cutoff), 0.4989 * sampleRate);
}

void Engine::settleLowPass() noexcept
{
    // A pass filter's state after the last two inputs is exactly that history, as both
    // its inputs and its outputs; the new coefficients then continue from it.
    Biquad settled;
    settled.setSampleRate(lowPass.getSampleRate());
    designBiquad(settled, biquadPass, false, 1000.0, 0.5, 0.0, 0.0);
    float olderL = lowPassInputs[1][0], olderR = lowPassInputs[1][1];
    float newerL = lowPassInputs[0][0], newerR = lowPassInputs[0][1];
    processBiquadStereo(settled, olderL, olderR);
    processBiquadStereo(settled, newerL, newerR);
    settled.copyCoefficients(lowPass);
    lowPass = settled;
}

float Engine::lowPassCutoff(float v) noexcept
{
    return 714.0f * std::exp2(v * 4.9454355f); // log2(22000 / 714)
}

float Engine::highPassCutoff(float v) noexcept
{
    return 12.0f * std::exp2(v * 6.5051498f); // log2(1090 / 12)
}

void Engine::dryWetGains(float v, float& newDryGain, float& newWetGain) noexcept
{
    float x;
    if (v < 0.5f)
    {
        const float twice = 2.0f * v;
        x = 0.5f * (twice * twice);
    }
    else
    {
        const float rest = 1.0f - 2.0f * (v - 0.5f);
        x = 1.0f - 0.5f * (rest * rest);
    }
    newDryGain = std::sqrt(1.0f - x);
    newWetGain = std::sqrt(x);
}

void Engine::process(const float* const* in, float* const* out, int numSamples) noexcept
{
    if (in == nullptr || out == nullptr || numSamples <= 0)
        return;
    const d1framework::ScopedLock lock(mutex);
    if (resetPending.load(std::memory_order_relaxed) && resetPending.exchange(false, std::memory_order_acquire))
        clearSignal();
    takeNewValues();
    firstBankMayHoldSignal = true;
    if (blockObserver != nullptr)
        blockObserver(blockObserverContext);
    const bool highPassOn = handedValues[highPassFreqParameter] != 0.0f;
    // A NaN or an infinity from the host is taken as silence: in the feedback it would stay
    // for good. So is a sample of 2^100 or more in magnitude, which would ring on through
    // the feedback far above any signal for seconds. The whole block is tested before
    // anything is written, and each chunk copied before its output is, so in place works.
    const bool inputOutOfRange =
        finitesamples::anyOutOfRange(in[0], numSamples) || finitesamples::anyOutOfRange(in[1], numSamples);
    for (int done = 0; done < numSamples;)
    {
        const int length = std::min(numSamples - done, chunkLength);
        const float* inL = in[0] + done;
        const float* inR = in[1] + done;
        if (inputOutOfRange)
        {
            finitesamples::copyInRange(inL, finiteInputs[0], length);
            finitesamples::copyInRange(inR, finiteInputs[1], length);
            inL = finiteInputs[0];
            inR = finiteInputs[1];
        }
        processChunkOfBlock(inL, inR, out[0] + done, out[1] + done, length, highPassOn);
        done += length;
    }

    // Finite input below 2^100 keeps every value finite (under the processor mode an
    // overflow would even stop at the largest float). Should a NaN or an infinity arise
    // anyway, it cannot pass the low-pass filter, which every voice sample goes through,
    // without leaving it NaN for good: its state tells at the end of the block, and then
    // everything is checked and cleared, so nothing of it sounds beyond this block.
    const bool stateFinite = !lowPass.hasNonFiniteState();
    if (inputOutOfRange || !stateFinite)
        clearNonFiniteState(out, numSamples, stateFinite);
}

void Engine::processChunkOfBlock(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                                 bool highPassOn) noexcept
{
    // While a ramp moves the banks' parameters, or the mode, they change every sample;
    // otherwise each bank can run the whole chunk on its own first.
    if (kernel == ChorusKernel::scalar || (getRampingMask() & parametersOfTheBanks) != 0)
        processSampleBySample(inL, inR, outL, outR, numSamples, highPassOn);
    else
        processChunk(inL, inR, outL, outR, numSamples, highPassOn);
}

void Engine::clearNonFiniteState(float* const* out, int numSamples, bool onlyRecentSamples) noexcept
{
    // Out-of-range input can have put values beyond range only into this block's samples
    // of the lines; a filter that is no longer finite may have been fed from anywhere.
    const int numRecent = onlyRecentSamples ? numSamples : ChorusCore::lineLength;
    for (ChorusCore* core : { coreA.get(), coreB.get() })
        if (core->hasNonFiniteSignal(numRecent))
            core->clearSignal();
    for (Biquad* filter : { &lowPass, &highPass })
        if (filter->hasNonFiniteState())
            filter->clearState();
    if (finitesamples::anyNonFinite(&lowPassInputs[0][0], 4))
        std::fill(&lowPassInputs[0][0], &lowPassInputs[0][0] + 4, 0.0f);
    finitesamples::zeroNonFinite(out[0], numSamples);
    finitesamples::zeroNonFinite(out[1], numSamples);
}

void Engine::processChunk(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                          bool highPassOn) noexcept
{
    float* const voicesL = sumsA[0];
    float* const voicesR = sumsA[1];
    const bool highPassOff = !highPassOn && highPassFadeCounter == 0;
    const bool highPassIn = highPassOn && highPassFadeCounter >= highPassFadeLength;
    if (getNumRamps() == 0 && (highPassOff || highPassIn))
    {
        // Nothing changes within the chunk: the banks run it whole, then the voices are
        // summed, filtered and mixed four samples at a time.
        VoiceMix::Setup setup;
        setup.voiceOutputs = voiceOutputs;
        setup.lowPass = &lowPass;
        setup.highPass = highPassIn ? &highPass : nullptr;
        setup.dryL = inL;
        setup.dryR = inR;
        setup.outL = outL;
        setup.outR = outR;
        setup.dryGain = dryGain;
        setup.wetGain = wetGain;
        setup.scaledL = voicesL;
        setup.scaledR = voicesR;
        setup.gain = voiceGain;
        setup.avx2 = kernel == ChorusKernel::avx2 || kernel == ChorusKernel::avx512 || kernel == ChorusKernel::avx512vl;
        if (modeOn)
        {
            ChorusCore::processBanks(*coreA, *coreB, inL, inR, firstBankOutputs, voiceOutputs, numSamples, kernel);
            setup.firstBankOutputs = firstBankOutputs;
            setup.gain = spindlewarpGain;
        }
        else
        {
            coreA->processBlock(inL, inR, voiceOutputs, numSamples, kernel);
        }
        VoiceMix::run(setup, numSamples);
    }
    else
    {
        coreA->processBlock(inL, inR, voiceOutputs, numSamples, kernel);
        ChorusCore::sumVoiceOutputs(voiceOutputs, numSamples, voicesL, voicesR);
        if (modeOn)
        {
            coreB->processBlock(inL, inR, voiceOutputs, numSamples, kernel);
            ChorusCore::sumVoiceOutputs(voiceOutputs, numSamples, sumsB[0], sumsB[1]);
            for (int i = 0; i < numSamples; ++i)
            {
                voicesL[i] = (sumsB[0][i] + voicesL[i]) * spindlewarpGain;
                voicesR[i] = (sumsB[1][i] + voicesR[i]) * spindlewarpGain;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                voicesL[i] *= voiceGain;
                voicesR[i] *= voiceGain;
            }
        }
        for (int i = 0; i < numSamples; ++i)
        {
            advanceRamps();
            finishSample(voicesL[i], voicesR[i], inL[i], inR[i], outL[i], outR[i], highPassOn);
        }
    }

    if (numSamples > 1)
    {
        lowPassInputs[1][0] = voicesL[numSamples - 2];
        lowPassInputs[1][1] = voicesR[numSamples - 2];
    }
    else
    {
        lowPassInputs[1][0] = lowPassInputs[0][0];
        lowPassInputs[1][1] = lowPassInputs[0][1];
    }
    lowPassInputs[0][0] = voicesL[numSamples - 1];
    lowPassInputs[0][1] = voicesR[numSamples - 1];
}

void Engine::processSampleBySample(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                                   bool highPassOn) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        advanceRamps();
        const float dryL = inL[i];
        const float dryR = inR[i];
        coreA->processBlock(&dryL, &dryR, voiceOutputs, 1, kernel);
        float l = ChorusCore::sumVoices(coreA->getOutputsLeft());
        float r = ChorusCore::sumVoices(coreA->getOutputsRight());
        float gain = voiceGain;
        if (modeOn)
        {
            coreB->processBlock(&dryL, &dryR, voiceOutputs, 1, kernel);
            l = ChorusCore::sumVoices(coreB->getOutputsLeft()) + l;
            r = ChorusCore::sumVoices(coreB->getOutputsRight()) + r;
            gain = spindlewarpGain;
        }
        l *= gain;
        r *= gain;
        lowPassInputs[1][0] = lowPassInputs[0][0];
        lowPassInputs[1][1] = lowPassInputs[0][1];
        lowPassInputs[0][0] = l;
        lowPassInputs[0][1] = r;
        finishSample(l, r, dryL, dryR, outL[i], outR[i], highPassOn);
    }
}

inline void Engine::finishSample(float l, float r, float dryL, float dryR, float& outL, float& outR,
                                 bool highPassOn) noexcept
{
    processBiquadStereo(lowPass, l, r);

    // The stored value, not the ramping one, switches the high-pass.
    if (!highPassOn)
    {
        if (highPassFadeCounter > 0)
        {
            processHighPassFade(l, r);
            --highPassFadeCounter;
        }
    }
    else if (highPassFadeCounter < highPassFadeLength)
    {
        // Faded out, the filter stood still holding the audio it had then: it fades in
        // from silence. Switched on again while still fading out, it goes on from its state.
        if (highPassFadeCounter == 0)
            highPass.clearState();
        processHighPassFade(l, r);
        ++highPassFadeCounter;
    }
    else
    {
        processBiquadStereo(highPass, l, r);
    }

    outL = l * wetGain + dryL * dryGain;
    outR = r * wetGain + dryR * dryGain;
}

void Engine::processHighPassFade(float& l, float& r) noexcept
{
    const float t = static_cast<float>(highPassFadeCounter) * highPassFadeStep;
    const float keptL = l * (1.0f - t);
    const float keptR = (1.0f - t) * r;
    processBiquadStereo(highPass, l, r);
    l = l * t + keptL;
    r = t * r + keptR;
}

const char* Engine::getParameterName(int index) noexcept
{
    return isValidIndex(index) ? parameterNames[index] : "";
}

const char* Engine::getParameterUnit(int index) noexcept
{
    return isValidIndex(index) ? parameterUnits[index] : "";
}

void Engine::getParameterDisplay(int index, float value, char* text, size_t textSize) noexcept
{
    if (text == nullptr || textSize == 0)
        return;
    text[0] = '\0';

    // Numbers go through String, which formats in the C locale: a host that
    // sets a German locale must still see "40.0", never "40,0".
    auto oneDecimal = [](float number) {
        // A negative number that rounds to zero shows as 0.0, never as -0.0.
        const d1framework::String text(static_cast<double>(number), 1);
        return text == "-0.0" ? d1framework::String("0.0") : text;
    };
    switch (index)
    {
        case spindlewarpModeParameter:
            std::snprintf(text, textSize, "%s", value >= 0.5f ? "On" : "Off");
            break;
        case lowPassFreqParameter:
            std::snprintf(text, textSize, "%s", oneDecimal(lowPassCutoff(value)).toUTF8());
            break;
        case highPassFreqParameter:
            if (value == 0.0f)
                std::snprintf(text, textSize, "HP Off");
            else
                std::snprintf(text, textSize, "%s", oneDecimal(highPassCutoff(value)).toUTF8());
            break;
        case dryWetParameter:
            std::snprintf(text, textSize, "%s%% Dry / %s%% Wet", oneDecimal((1.0f - value) * 100.0f).toUTF8(),
                          oneDecimal(value * 100.0f).toUTF8());
            break;
        default:
            if (isValidIndex(index))
                std::snprintf(text, textSize, "%s", oneDecimal(value * 100.0f).toUTF8());
            break;
    }
}
