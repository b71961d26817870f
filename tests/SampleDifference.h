#pragma once

// Where two renders part, for tests that want a render to come out again bit for bit.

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
} // namespace d1test
