#pragma once

#include "effect/ChorusCore.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

/** The vector chorus kernels and the names tests know them by. */
struct NamedChorusKernel
{
    ChorusKernel kernel;
    const char* name;
};
inline constexpr NamedChorusKernel vectorChorusKernels[] = { { ChorusKernel::sse, "SSE" },
                                                             { ChorusKernel::avx2, "AVX2" },
                                                             { ChorusKernel::avx512, "AVX512" },
                                                             { ChorusKernel::avx512vl, "AVX512VL" } };

inline std::string chorusKernelName(ChorusKernel kernel)
{
    for (const NamedChorusKernel& named : vectorChorusKernels)
        if (named.kernel == kernel)
            return named.name;
    return "Scalar";
}

/** Test names and failure messages give a kernel by its name. */
inline void PrintTo(ChorusKernel kernel, std::ostream* out)
{
    *out << chorusKernelName(kernel);
}

/** The chorus kernels this processor runs, the scalar twin first when asked for. A kernel
    it lacks is left out here; the tests on EachVectorChorusKernel report it as skipped. */
inline std::vector<ChorusKernel> chorusKernelsToTest(bool withScalar)
{
    std::vector<ChorusKernel> kernels;
    if (withScalar)
        kernels.push_back(ChorusKernel::scalar);
    for (const NamedChorusKernel& named : vectorChorusKernels)
        if (isChorusKernelSupported(named.kernel))
            kernels.push_back(named.kernel);
    return kernels;
}

/** Every vector kernel, the processor's or not. */
inline std::vector<ChorusKernel> allVectorChorusKernels()
{
    std::vector<ChorusKernel> kernels;
    for (const NamedChorusKernel& named : vectorChorusKernels)
        kernels.push_back(named.kernel);
    return kernels;
}

/** A fixture for tests run once for each vector kernel, the processor's or not
    (instantiated with testing::ValuesIn(allVectorChorusKernels()), chorusKernelTestName):
    one the processor lacks makes a skipped test, so a run on an older processor shows what
    it did not test. */
class EachVectorChorusKernel : public testing::TestWithParam<ChorusKernel>
{
protected:
    void SetUp() override
    {
        if (!isChorusKernelSupported(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions of the " << chorusKernelName(GetParam())
                         << " chorus kernel: no test runs it here";
    }
};

inline std::string chorusKernelTestName(const testing::TestParamInfo<ChorusKernel>& info)
{
    return chorusKernelName(info.param);
}
