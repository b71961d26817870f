#pragma once

#include <cstdint>
#include <memory>

/** How a chorus core computes its four voices: the plain lane-by-lane twin, 128-bit SSE
    vectors, 256-bit AVX2 vectors carrying the left and right lines side by side, 512-bit
    AVX-512 vectors carrying two samples of both sides, or the AVX2 kernel in the AVX-512VL
    encodings, which give it 32 vector registers instead of 16, with a few of its operations
    in shorter AVX-512VL and DQ forms. All give the same samples bit for bit. */
enum class ChorusKernel
{
    scalar,
    sse,
    avx2,
    avx512,
    avx512vl
};

/** The fastest kernel this processor runs (checked once, at the first call). */
ChorusKernel getFastestChorusKernel() noexcept;

/** Whether this processor can run the given kernel. */
bool isChorusKernelSupported(ChorusKernel kernel) noexcept;

/** One bank of four chorus voices. Each voice has a left and a right modulated delay line
    with feedback; oscillator A moves the delay time, oscillator B the balance between the
    inputs feeding the two lines. The four voices are the four lanes of each vector field.
    One core is one 2 MiB block, owned by the Engine; processing runs on the audio thread
    under the processor mode of ProcessorModeScope (the float-to-integer conversions use
    the current rounding mode, which is toward zero there). */
class alignas(64) ChorusCore
{
public:
    static constexpr int numVoices = 4;
    static constexpr int numLines = 2 * numVoices;
    static constexpr int lineLength = 65536;
    static constexpr uint32_t lineMask = lineLength - 1;

    /** Floats a processing block writes per sample into voiceOutputs: the four left
        outputs, then the four right outputs. */
    static constexpr int outputsPerSample = numLines;

    /** Frees a core made by create(). */
    struct Deleter
    {
        void operator()(ChorusCore* core) const noexcept;
    };
    using Pointer = std::unique_ptr<ChorusCore, Deleter>;

    /** A new core with init(newMode) done, or null without memory. Its memory comes zeroed
        from the allocator (a block this large as fresh pages, zeroed by the system when
        first touched), so the lines are not zeroed twice and a bank that never runs never
        touches its 2 MiB. */
    static Pointer create(int newMode) noexcept;

    /** Voice rows of the table, from mode: 0 for the first bank, 4 for the Spindlewarp bank.
        Zeroes the lines and draws the start phases from the chorus random generator. */
    void init(int newMode) noexcept;

    /** Stores the rate only: the derived delays and rates change when the parameters are
        applied again. */
    void setSampleRate(double newSampleRate) noexcept { sampleRate = newSampleRate; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Maps a parameter value 0..1 onto the voices: 0 Size, 1 Wrath, 2 Agility, 3 Strength,
        4 Motion, 5 Speed, 10 Widen; other indices are ignored. */
    void setParameter(int index, float value) noexcept;

    /** Processes one stereo input sample with 128-bit vectors; the voices' outputs are then
        in getOutputsLeft() and getOutputsRight(). */
    void process(float inL, float inR) noexcept;

    /** Processes numSamples input samples with the given kernel, writing outputsPerSample
        floats per sample into voiceOutputs (room for numSamples of them). Equal, sample for
        sample, to numSamples calls of process(). */
    void processBlock(const float* inL, const float* inR, float* voiceOutputs, int numSamples,
                      ChorusKernel kernel) noexcept;

    /** processBlock() of two cores on the same input: first's outputs to firstOutputs,
        second's to secondOutputs. The AVX2 kernels run both in one pass. */
    static void processBanks(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                             float* firstOutputs, float* secondOutputs, int numSamples, ChorusKernel kernel) noexcept;

    /** The sum of four voices' outputs, in the fixed order ((v0 + v1) + v2) + v3. */
    static float sumVoices(const float* voices) noexcept { return ((voices[0] + voices[1]) + voices[2]) + voices[3]; }

    /** sumVoices() of each sample's left and right outputs. */
    static void sumVoiceOutputs(const float* voiceOutputs, int numSamples, float* sumL, float* sumR) noexcept;

    /** Each voice's output of the last sample, four lanes. */
    const float* getOutputsLeft() const noexcept { return outL; }
    const float* getOutputsRight() const noexcept { return outR; }

    /** Whether a voice's last output, or any of the last numRecentSamples samples written
        to the lines (every sample from lineLength on), is NaN or infinite. */
    bool hasNonFiniteSignal(int numRecentSamples) const noexcept;

    /** Silence: zeroes the lines and the voices' last outputs; the oscillators, delays
        and the write position stay. */
    void clearSignal() noexcept;

    /** Lane values, for tests and inspection. */
    const float* getDelays() const noexcept { return delay; }
    const float* getFeedbacks() const noexcept { return feedback; }
    const float* getDepths() const noexcept { return depth; }
    const float* getPhasesA() const noexcept { return phaseA; }
    const float* getRatesA() const noexcept { return rateA; }
    const float* getWidens() const noexcept { return widen; }
    const float* getPhasesB() const noexcept { return phaseB; }
    const float* getRatesB() const noexcept { return rateB; }
    const float* getMotions() const noexcept { return motion; }
    uint16_t getWriteIndex() const noexcept { return writeIndex; }

    /** Moves the shared write position, for tests that need the wrap soon. */
    void setWriteIndex(uint16_t newWriteIndex) noexcept { writeIndex = newWriteIndex; }

    /** The sample of a line (0-3 left lines of voices 0-3, 4-7 right lines) at a position. */
    float getLineSample(int line, uint32_t position) const noexcept { return getLine(line)[position & lineMask]; }

    // Each line carries a copy of its first samples just past its end, so that the four
    // taps of a read are always four neighbouring floats (one load), wrap or not, even when
    // read up to three samples further on than the wrapped position (a sample's place among
    // four read together). A few floats of room before each line let a store of four
    // samples that wraps go out whole. The padding also keeps the eight lines off the same
    // cache sets.
    static constexpr int mirroredSamples = 6;
    static constexpr int lineFrontRoom = 4;
    static constexpr int lineStride = lineFrontRoom + lineLength + 12;

private:
    friend class ChorusCoreScalar;

    float* getLine(int line) noexcept { return lineStorage + line * lineStride + lineFrontRoom; }
    const float* getLine(int line) const noexcept { return lineStorage + line * lineStride + lineFrontRoom; }

    /** Writes one sample of a line at the write position, keeping the mirror in step. */
    void writeLine(int line, float value) noexcept
    {
        float* samples = getLine(line);
        samples[writeIndex] = value;
        if (writeIndex < mirroredSamples)
            samples[writeIndex + lineLength] = value;
    }

    /** init() but for the lines, which must already be zero. */
    void initState(int newMode) noexcept;

    /** Whether every tap of the next samples lies at least four samples back (and within
        the line), so that four samples can be read before any of them is written: the
        delays allow it, and the phases wrap as they should (always so with the parameters'
        ranges at any sample rate the engine takes). */
    bool canWriteInFours() const noexcept;

    static void processBlockSse(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                int numSamples) noexcept;
    static void processBlockAvx2(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                 int numSamples) noexcept;
    static void processOneByOneAvx2(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                    int numSamples) noexcept;
    /** The first samples of a block, in fours, where every core can go in fours; the
        number of samples done (0 if none). Instructions: the forms of a few operations. */
    template <typename Instructions, int numBanks>
    static int processFoursAvx2(ChorusCore* const (&cores)[numBanks], const float* inL, const float* inR,
                                float* const (&outputs)[numBanks], int numSamples) noexcept;
    static void processBanksAvx2(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                                 float* firstOutputs, float* secondOutputs, int numSamples) noexcept;
    static void processBlockAvx512(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                   int numSamples) noexcept;
    static void processBlockAvx512vl(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                     int numSamples) noexcept;
    static void processBanksAvx512vl(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                                     float* firstOutputs, float* secondOutputs, int numSamples) noexcept;

    alignas(16) float outL[numVoices];
    alignas(16) float outR[numVoices];
    alignas(16) float delay[numVoices];
    alignas(16) float feedback[numVoices];
    alignas(16) float depth[numVoices];
    alignas(16) float phaseA[numVoices];
    alignas(16) float rateA[numVoices];
    alignas(16) float widen[numVoices];
    alignas(16) float phaseB[numVoices];
    alignas(16) float rateB[numVoices];
    alignas(16) float motion[numVoices];
    alignas(64) float lineStorage[numLines * lineStride]; // one array: the kernels step from line to line
    uint16_t writeIndex;
    double sampleRate;
    int32_t mode;
};
