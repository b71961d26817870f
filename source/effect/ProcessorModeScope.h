#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

/** Puts the processor into the floating-point mode the chorus is computed in, for the
    lifetime of the scope: denormal inputs read as zero, denormal results flush to zero,
    and rounding goes toward zero (so float-to-integer conversions truncate). The
    caller's mode comes back on destruction. Used around every processing block on the
    audio thread, and by tests that compare processed samples bit for bit. */
class ProcessorModeScope
{
public:
#if defined(__x86_64__) || defined(__i386__)
    /** MXCSR: denormals-are-zero (0x40), round toward zero (0x6000), flush-to-zero (0x8000). */
    static constexpr uint32_t modeBits = 0xE040;

    ProcessorModeScope() noexcept : savedControlWord(_mm_getcsr()) { _mm_setcsr(savedControlWord | modeBits); }
    ~ProcessorModeScope() { _mm_setcsr(savedControlWord); }

private:
    uint32_t savedControlWord;
#elif defined(__aarch64__)
    /** FPCR: flush-to-zero (bit 24, which also reads denormal inputs as zero) and
        rounding mode 0b11, toward zero (bits 22-23). */
    static constexpr uint64_t modeBits = (uint64_t { 1 } << 24) | (uint64_t { 3 } << 22);

    ProcessorModeScope() noexcept : savedControlWord(readControlWord()) { writeControlWord(savedControlWord | modeBits); }
    ~ProcessorModeScope() { writeControlWord(savedControlWord); }

private:
    static uint64_t readControlWord() noexcept
    {
        uint64_t word;
        asm volatile("mrs %0, fpcr" : "=r"(word));
        return word;
    }

    static void writeControlWord(uint64_t word) noexcept { asm volatile("msr fpcr, %0" : : "r"(word)); }

    uint64_t savedControlWord;
#else
    // No control word we know how to set: the processor's own mode stays.
    ProcessorModeScope() noexcept = default;
#endif

public:
    ProcessorModeScope(const ProcessorModeScope&) = delete;
    ProcessorModeScope& operator=(const ProcessorModeScope&) = delete;
};
