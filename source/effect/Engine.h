#pragma once

#include "effect/Biquad.h"
#include "effect/ChorusCore.h"
#include "effect/ParameterSmoother.h"
#include "effect/ProcessorModeScope.h"
#include "framework/foundation/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

/** The chorus effect's signal processor and parameter store: eleven normalised parameter
    values, smoothed on their way to the DSP; one or two four-voice chorus banks, a
    low-pass and a high-pass filter (the high-pass faded in and out over 10 ms) and an
    equal-power dry/wet mix. Owned by the plug-in. process() runs on the audio thread;
    parameters may be set and read from any thread without waiting for a block: each
    block takes the values handed over since the last one as it starts. The recursive
    mutex covers each block and the rare calls that reshape the DSP (prepare()). */
class Engine final : public ParameterSmoother
{
public:
    static constexpr int numParameters = 11;

    /** Parameter indices. */
    enum Parameter : int
    {
        sizeParameter = 0,
        wrathParameter = 1,
        agilityParameter = 2,
        strengthParameter = 3,
        motionParameter = 4,
        speedParameter = 5,
        spindlewarpModeParameter = 6,
        lowPassFreqParameter = 7,
        highPassFreqParameter = 8,
        dryWetParameter = 9,
        widenParameter = 10,
    };

    /** Sample rates outside 1 Hz .. 2 MHz (and NaN) are ignored by prepare(): beyond them
        the oscillators' phases or the delays stop being numbers the lines can hold. */
    static constexpr double minSampleRate = 1.0;
    static constexpr double maxSampleRate = 2.0e6;

    /** Defaults applied at 44100 Hz; draws the two banks' start phases. */
    Engine();
    ~Engine() override;

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /** Re-applies every stored parameter at once at the new rate; the signal state is
        kept; at an unchanged rate, a value the DSP already runs with is left as it is.
        An invalid rate (see maxSampleRate) changes nothing. Any thread: takes the mutex
        (waits for a running block); no allocation. */
    void prepare(double sampleRate) noexcept;

    /** Stores a value; the DSP glides towards it from the next block on. A NaN or an
        index outside 0..10 changes nothing; values are clamped to 0..1 (and -0 stored
        as 0). Any thread; never waits for a block. */
    void setParameter(int index, float value) noexcept;

    /** Stores the values of the parameters whose bits are set in which (bit i: index i,
        newValues[i]; NaNs skipped, the others taken as setParameter() takes them) and
        has them reach the DSP together and at once, without a glide, at the start of the
        next block; a glide in progress, or a change set before this call, then lands on
        its target with them. Successive calls before a block add up. The block applies
        them in the floating-point mode of the thread that made the last call, so the DSP
        gets exactly what applying them on that thread would have given. A value equal to
        the one its parameter's DSP runs with (the glide's latest step while one runs)
        changes nothing, so the state set again sounds bit for bit as before. Any thread;
        never waits for a block, nor makes one wait. */
    void setParametersAtOnce(const float* newValues, uint32_t which) noexcept;

    /** Forgets the audio the chorus holds, at the start of the next block: both banks'
        delay lines and last outputs and both filters' states are zeroed. The oscillators,
        the write positions, the values and their glides and the high-pass fade go on as
        they were. Any thread; never waits for a block. */
    void reset() noexcept;

    /** The stored value (0 for an index outside 0..10). Any thread, without the lock. */
    float getParameter(int index) const noexcept;

    /** Two input and two output channels; in and out may be the same buffers. Audio
        thread, under the processor mode of ProcessorModeScope. */
    void process(const float* const* in, float* const* out, int numSamples) noexcept;

    /** Hands every stored value to the DSP at once. Takes the mutex. */
    void applyAllParameters();

    /** The parameter table: name, unit, display text (without the unit; "HP Off" takes
        none). Unknown indices give empty texts. */
    static const char* getParameterName(int index) noexcept;
    static const char* getParameterUnit(int index) noexcept;
    static void getParameterDisplay(int index, float value, char* text, size_t textSize) noexcept;

    /** 714 Hz .. 22000 Hz, exponential in v. */
    static float lowPassCutoff(float v) noexcept;
    /** 12 Hz .. 1090 Hz, exponential in v. */
    static float highPassCutoff(float v) noexcept;
    /** Equal-power gains for a Dry/Wet value v. */
    static void dryWetGains(float v, float& dryGain, float& wetGain) noexcept;

    /** For tests: a function the audio thread calls at the start of every block, inside
        it (with the block's lock held, the values handed over taken); null for none. Set
        while no block runs. */
    using BlockObserver = void (*)(void* context);
    void setBlockObserver(BlockObserver newObserver, void* newContext) noexcept;

    /** Which chorus kernel runs (the fastest by default; scalar is the plain twin). */
    void setChorusKernel(ChorusKernel newKernel) noexcept;
    ChorusKernel getChorusKernel() const noexcept { return kernel; }

    /** State, for tests and inspection. */
    double getSampleRate() const noexcept { return sampleRate; }
    int getHighPassFadeLength() const noexcept { return highPassFadeLength; }
    int getHighPassFadeCounter() const noexcept { return highPassFadeCounter; }
    float getDryGain() const noexcept { return dryGain; }
    float getWetGain() const noexcept { return wetGain; }
    bool isSpindlewarpOn() const noexcept { return modeOn; }
    const Biquad& getLowPassFilter() const noexcept { return lowPass; }
    const Biquad& getHighPassFilter() const noexcept { return highPass; }
    const ChorusCore& getCoreA() const noexcept { return *coreA; }
    const ChorusCore& getCoreB() const noexcept { return *coreB; }

protected:
    void applyParameter(int index, float value) override;
    bool shouldSmooth(int index, float value) override;
    float getCurrentValue(int index) override;

private:
    static constexpr int chunkLength = 128;

    /** A filter's design frequency: at most 0.4989 of the sample rate, below Nyquist. */
    double designFrequency(float cutoff) const noexcept;
    /** After an unsmoothed change of the low-pass, gives the filter the history a
        pass-through would have had, so the new response starts from the signal instead
        of ringing out the old state. */
    void settleLowPass() noexcept;
    /** A stored value; any thread. */
    float storedValue(int index) const noexcept { return values[index].load(std::memory_order_relaxed); }
    /** Audio thread, at the start of a block: hands the DSP what control threads stored. */
    void takeNewValues() noexcept;
    /** Values of a state load: at once, and every glide lands on its target. */
    void applyAtOnce(const float* newValues, uint32_t which) noexcept;
    /** Audio thread: the silence of reset(). */
    void clearSignal() noexcept;
    /** One chunk of a block, from input the block has made safe. */
    void processChunkOfBlock(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                             bool highPassOn) noexcept;
    /** After a block with out-of-range input, or one that left the low-pass not finite:
        clears the state that holds a NaN or an infinity, and zeroes such output samples. */
    void clearNonFiniteState(float* const* out, int numSamples, bool onlyRecentSamples) noexcept;
    // highPassOn: whether High Pass Freq as handed over for the block is non-zero.
    void processChunk(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                      bool highPassOn) noexcept;
    void processSampleBySample(const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                               bool highPassOn) noexcept;
    /** Voice gain, filters and mix of one sample of the banks' summed voices. */
    void finishSample(float l, float r, float dryL, float dryR, float& outL, float& outR, bool highPassOn) noexcept;
    void processHighPassFade(float& l, float& r) noexcept;

    d1framework::Mutex mutex;
    Biquad lowPass;
    Biquad highPass;
    int32_t highPassFadeCounter = 0;
    int32_t highPassFadeLength = 441;
    float highPassFadeStep = 1.0f / 441.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    bool modeOn = false;
    // Whether a bank may hold audio: it has run since it was made or last silenced. A bank
    // that holds none is not cleared again (its 2 MiB may not even be touched yet).
    bool firstBankMayHoldSignal = false;
    bool secondBankMayHoldSignal = false;
    std::atomic<bool> resetPending { false };
    double sampleRate = 44100.0;
    // What hosts and editors store and read from their own threads. A store sets its bit
    // in changedValues; the next block takes it (release and acquire on the bits).
    std::atomic<float> values[numParameters] = {};
    std::atomic<uint32_t> changedValues { 0 };
    // A state load's values, waiting for the next block. The audio thread only tries the
    // lock: a block that finds it held leaves the values to the next block.
    std::mutex loadLock;
    float loadedValues[numParameters] = {};
    uint32_t loadedMask = 0;
    ProcessorModeScope::Mode loadedMode = ProcessorModeScope::getThreadMode(); // the loading thread's
    std::atomic<bool> hasLoadedValues { false };
    // Audio thread: the value each parameter was last handed to the DSP with (the target
    // of its glide), where a new glide starts from.
    float handedValues[numParameters] = {};
    // The value each parameter was last applied to the DSP with (a glide's latest step while
    // it runs); bit i of appliedMask is set once index i has been applied at the current rate.
    // A value applied at once that equals it is not applied again: in another thread's
    // rounding it would give the DSP slightly other numbers, and the low-pass a new state.
    float appliedValues[numParameters] = {};
    uint32_t appliedMask = 0;
    ChorusCore::Pointer coreA;
    ChorusCore::Pointer coreB;

    ChorusKernel kernel = getFastestChorusKernel();
    BlockObserver blockObserver = nullptr;
    void* blockObserverContext = nullptr;
    float lowPassInputs[2][2] = {}; // the last two samples into the low-pass, newest first, left and right
    alignas(16) float voiceOutputs[chunkLength * ChorusCore::outputsPerSample];
    alignas(16) float firstBankOutputs[chunkLength * ChorusCore::outputsPerSample]; // when both banks run at once
    float sumsA[2][chunkLength];
    float sumsB[2][chunkLength];
    float finiteInputs[2][chunkLength]; // a chunk's input with its NaNs, infinities and samples out of range as zeroes
};

/** The default value of a parameter (0 for an index outside 0..10). */
float getParameterDefault(int index) noexcept;
