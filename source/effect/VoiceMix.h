#pragma once

class Biquad;

/** The engine's last steps for a chunk in which no setting moves: each sample's voices
    summed and scaled, the low-pass (then the high-pass, when it is fully faded in) and the
    dry/wet mix. Four samples at a time, with both channels of each filter in the lanes of
    one vector: the same arithmetic, sample for sample, as the engine's per-sample road.
    Used by the Engine on the audio thread. */
class VoiceMix final
{
public:
    struct Setup
    {
        const float* voiceOutputs = nullptr; // the bank run last, ChorusCore::outputsPerSample floats a sample
        const float* firstBankOutputs = nullptr; // the first bank's, likewise, when both banks run, else null
        float gain = 1.0f;                   // of the voices' sum
        Biquad* lowPass = nullptr;
        Biquad* highPass = nullptr;          // null while the high-pass is out
        const float* dryL = nullptr;
        const float* dryR = nullptr;
        float* outL = nullptr; // may be dryL and dryR
        float* outR = nullptr;
        float dryGain = 1.0f;
        float wetGain = 0.0f;
        float* scaledL = nullptr; // receive each sample's scaled voice sum: the low-pass input
        float* scaledR = nullptr;
        bool avx2 = false; // 256-bit vectors too: only where the processor has AVX2
    };

    /** Finishes samples 0 .. numSamples - 1; the filters keep their new states. With
        setup.avx2, the voices are summed, the low-pass's feed-forward half is worked out
        and the mix is made for four samples of both channels in one 256-bit vector. */
    static void run(const Setup& setup, int numSamples) noexcept;

private:
    struct Lanes;
};
