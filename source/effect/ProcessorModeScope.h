#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

/** Puts the processor into the floating-point mode the chorus is computed in, for the
    lifetime of the scope: denormal inputs read as zero, denormal results flush to zero,
    and rounding goes toward zero (so float-to-integer conversions truncate). The
    caller's mode comes back on destruction. Used around every processing block on the
    audio thread, and by tests that compare processed samples bit for bit.

    A thread's own mode can also be taken (getThreadMode) and put in place for a scope on
    another thread, so that work handed from one thread to the other computes exactly as
    it would have where it came from. */
class ProcessorModeScope
{
public:
#if defined(__x86_64__) || defined(__i386__)
    /** MXCSR: denormals-are-zero (0x40), round toward zero (0x6000), flush-to-zero (0x8000). */
    static constexpr uint32_t modeBits = 0xE040;

    using Mode = uint32_t;

    ProcessorModeScope() noexcept : savedControlWord(_mm_getcsr()) { _mm_setcsr(savedControlWord | modeBits); }
    /** The given mode (from getThreadMode) for the scope. */
    explicit ProcessorModeScope(Mode mode) noexcept : savedControlWord(_mm_getcsr()) { _mm_setcsr(mode); }
    ~ProcessorModeScope() { _mm_setcsr(savedControlWord); }

    /** The calling thread's mode: its control bits, without the exception flags. */
    static Mode getThreadMode() noexcept { return _mm_getcsr() & ~Mode { 0x3F }; }

private:
    uint32_t savedControlWord;
#elif defined(__aarch64__)
    /** FPCR: flush-to-zero (bit 24, which also reads denormal inputs as zero) and
        rounding mode 0b11, toward zero (bits 22-23). */
    static constexpr uint64_t modeBits = (uint64_t { 1 } << 24) | (uint64_t { 3 } << 22);

    using Mode = uint64_t;

    ProcessorModeScope() noexcept : savedControlWord(readControlWord()) { writeControlWord(savedControlWord | modeBits); }
    /** The given mode (from getThreadMode) for the scope. */
    explicit ProcessorModeScope(Mode mode) noexcept : savedControlWord(readControlWord()) { writeControlWord(mode); }
    ~ProcessorModeScope() { writeControlWord(savedControlWord); }

    /** The calling thread's mode. */
    static Mode getThreadMode() noexcept { return readControlWord(); }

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
    using Mode = int;

    ProcessorModeScope() noexcept = default;
    explicit ProcessorModeScope(Mode) noexcept {}

    static Mode getThreadMode() noexcept { return 0; }
#endif

public:
    ProcessorModeScope(const ProcessorModeScope&) = delete;
    ProcessorModeScope& operator=(const ProcessorModeScope&) = delete;
};
