#pragma once

// Where two renders part, for tests that want a render to come out again bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace d1test
{
/** The first sample at which two runs of samples differ, and the largest difference. */
struct SampleDifference
{
    std::size_t first;
    float largest;
};

/** Compares a and b, which hold as many samples, bit for bit: none when every sample is
    the same to the bit. */
inline std::optional<SampleDifference> findSampleDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::optional<SampleDifference> difference;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
        {
            if (!difference)
                difference = SampleDifference{i, 0.0f};
            difference->largest = std::max(difference->largest, std::fabs(a[i] - b[i]));
        }
    return difference;
}

/** Success when a and b are the same bit for bit; otherwise a failure that tells the sizes
    when they differ, or else where the first difference is (writeWhere(failure, first)
    writes that place) and the largest difference. */
template <typename WriteWhere>
testing::AssertionResult sameSamples(const std::vector<float>& a, const std::vector<float>& b, WriteWhere writeWhere)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " samples against " << b.size();
    const std::optional<SampleDifference> difference = findSampleDifference(a, b);
    if (!difference)
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the first difference at ";
    writeWhere(failure, difference->first);
    return failure << ", the largest " << difference->largest;
}
} // namespace d1test
