/*
 * Implements MemoryStream by copying between the caller and a shared MemoryBlock at a position
 * kept within 0..length. A write that runs past the end grows the block through setSize to exactly
 * position + n.
 */
#include "framework/foundation/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace d1framework
{
MemoryStream::MemoryStream()
{
    writable = 1;
}

MemoryStream::MemoryStream(const MemoryBlock& blockToShare) : block(blockToShare)
{
    writable = block.ownsData() ? 1 : 0;
}

int64_t MemoryStream::write(const void* data, int64_t n)
{
    // Refuses a read-only stream, a count of 0 or less, and an end position that would overflow
    // int64_t.
    if (!writable || n <= 0 || n > std::numeric_limits<int64_t>::max() - position)
        return 0;
    // Overwriting inside the block keeps its size.
    if (getLength() - position < n && !block.setSize(position + n))
        return 0;
    std::memcpy(block.getData() + position, data, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t MemoryStream::read(void* dest, int64_t n)
{
    // A count of 0 or less, or a position already at the end, copies nothing.
    const int64_t count = std::min(getLength() - position, n);
    if (count <= 0)
        return 0;
    std::memcpy(dest, block.getData() + position, static_cast<size_t>(count));
    position += count;
    return count;
}

void MemoryStream::setPosition(int64_t newPosition)
{
    position = std::clamp<int64_t>(newPosition, 0, getLength());
}

void MemoryStream::reset()
{
    // The position returns to 0 only when emptying the block succeeded.
    if (writable && block.setSize(0))
        position = 0;
}
} // namespace d1framework
