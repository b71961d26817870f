#pragma once

#include "effect/ChorusCore.h"

#include <cstdio>
#include <vector>

/** The chorus kernels this processor runs, the scalar twin first when asked for. A kernel
    it lacks is left out with a note on standard output, so a run on an older processor
    says what it did not test. */
inline std::vector<ChorusKernel> chorusKernelsToTest(bool withScalar)
{
    struct Named
    {
        ChorusKernel kernel;
        const char* name;
    };
    constexpr Named vectorKernels[] = { { ChorusKernel::sse, "SSE" },
                                        { ChorusKernel::avx2, "AVX2" },
                                        { ChorusKernel::avx512, "AVX-512" },
                                        { ChorusKernel::avx512vl, "AVX-512VL" } };
    std::vector<ChorusKernel> kernels;
    if (withScalar)
        kernels.push_back(ChorusKernel::scalar);
    for (const Named& named : vectorKernels)
    {
        if (isChorusKernelSupported(named.kernel))
            kernels.push_back(named.kernel);
        else
            std::printf("[ SKIPPED  ] the %s chorus kernel: this processor lacks its instructions\n", named.name);
    }
    return kernels;
}
