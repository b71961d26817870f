/*
 * Implements MemoryBlock as a handle to a reference-counted Internal record that holds a byte
 * pointer, a size and an owns flag. Every constructor builds its record through makeRecord.
 * Copying or assigning a handle shares the record, and the last decReferenceCount destroys it,
 * which frees the bytes only when they are owned. Resizing, filling and reading from a stream work
 * only on owning records. The stream record is a signed 64-bit size followed by the raw bytes.
 */
#include "framework/foundation/MemoryBlock.h"

#include "framework/foundation/FileStream.h"
#include "framework/foundation/ReferenceCountedObject.h"
#include "framework/foundation/String.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace d1framework
{
class MemoryBlock::Internal : public ReferenceCountedObject
{
public:
    // A null pointer forces size 0, so when malloc fails in a constructor the block comes out
    // empty instead of reporting bytes it does not have.
    Internal(uint8_t* bytes, int64_t numBytes, bool ownsBytes) noexcept
        : ReferenceCountedObject(true), owns(ownsBytes ? 1 : 0), data(bytes), size(bytes != nullptr ? numBytes : 0)
    {
    }

    ~Internal() override
    {
        if (owns)
            std::free(data);
    }

    const uint8_t owns;
    uint8_t* data;
    int64_t size;
};

namespace
{
bool fitsInMemory(int64_t numBytes) noexcept
{
    // Only meaningful for non-negative sizes, which every caller checks first. It refuses sizes
    // wider than a narrower size_t can hold.
    return static_cast<uint64_t>(numBytes) <= std::numeric_limits<size_t>::max();
}
} // namespace

MemoryBlock::Internal* MemoryBlock::makeRecord(uint8_t* bytes, int64_t size, bool owns) noexcept
{
    // On failure there is no record to free the bytes later, so owned bytes are freed here. Every
    // handle method treats a null record as an empty block.
    auto* record = new (std::nothrow) Internal(bytes, size, owns);
    if (record == nullptr && owns)
        std::free(bytes);
    return record;
}

MemoryBlock::MemoryBlock(int64_t size)
{
    uint8_t* bytes = nullptr;
    if (size > 0 && fitsInMemory(size))
        bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    internal = makeRecord(bytes, size, true);
}

MemoryBlock::MemoryBlock(const void* data, int64_t size, bool copy)
{
    if (!copy)
    {
        // The record never writes through or frees caller memory it does not own.
        internal = makeRecord(static_cast<uint8_t*>(const_cast<void*>(data)), size > 0 ? size : 0, false);
        return;
    }

    uint8_t* bytes = nullptr;
    // Null data or a non-positive size gives an empty owning block. If malloc fails, bytes stays
    // null and the record reports size 0.
    if (data != nullptr && size > 0 && fitsInMemory(size))
    {
        bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (bytes != nullptr)
            std::memcpy(bytes, data, static_cast<size_t>(size));
    }
    internal = makeRecord(bytes, size, true);
}

MemoryBlock::MemoryBlock(const MemoryBlock& other) noexcept : internal(other.internal)
{
    if (internal != nullptr)
        internal->incReferenceCount();
}

MemoryBlock& MemoryBlock::operator=(const MemoryBlock& other) noexcept
{
    // Assigning a handle its own record changes nothing, so no decrement can destroy the record
    // that is about to be shared.
    if (other.internal != internal)
    {
        if (other.internal != nullptr)
            other.internal->incReferenceCount();
        if (internal != nullptr)
            internal->decReferenceCount();
        internal = other.internal;
    }
    return *this;
}

MemoryBlock::~MemoryBlock()
{
    if (internal != nullptr)
        internal->decReferenceCount();
}

uint8_t* MemoryBlock::getData() const noexcept
{
    return internal != nullptr ? internal->data : nullptr;
}

uint8_t* MemoryBlock::getDataAt(uint32_t offset) const noexcept
{
    return getData() + offset;
}

int64_t MemoryBlock::getSize() const noexcept
{
    return internal != nullptr ? internal->size : 0;
}

bool MemoryBlock::ownsData() const noexcept
{
    return internal != nullptr && internal->owns;
}

bool MemoryBlock::setSize(int64_t newSize)
{
    if (!ownsData() || newSize < 0)
        return false;
    // Size 0 is freed explicitly instead of passing 0 to realloc, whose result for 0 is
    // implementation-defined.
    if (newSize == 0)
    {
        std::free(internal->data);
        internal->data = nullptr;
        internal->size = 0;
        return true;
    }
    if (!fitsInMemory(newSize))
        return false;
    auto* resized = static_cast<uint8_t*>(std::realloc(internal->data, static_cast<size_t>(newSize)));
    if (resized == nullptr)
        return false;
    internal->data = resized;
    internal->size = newSize;
    return true;
}

bool MemoryBlock::fill(uint8_t value) noexcept
{
    // The caller's bytes were handed over as const: refused, like any resize of them.
    if (!ownsData())
        return false;
    if (getSize() > 0)
        std::memset(getData(), value, static_cast<size_t>(getSize()));
    return true;
}

MemoryBlock MemoryBlock::createCopy(const MemoryBlock& other)
{
    MemoryBlock copy;
    // A 10-byte source gives a new 10-byte owning block with the same bytes. A failed setSize
    // leaves the copy empty.
    if (other.getSize() > 0 && copy.setSize(other.getSize()))
        std::memcpy(copy.getData(), other.getData(), static_cast<size_t>(other.getSize()));
    return copy;
}

bool MemoryBlock::writeToStream(Stream& stream) const
{
    const int64_t size = getSize();
    // The size is always written, even 0, so readFromStream always finds it; the bytes are written
    // only when there are some.
    return stream.writeInt64(size) && (size == 0 || stream.write(getData(), size) == size);
}

bool MemoryBlock::readFromStream(Stream& stream)
{
    const int64_t size = stream.readInt64();
    if (internal == nullptr)
        return false;

    // The stored size is only trusted up to what the stream can still deliver.
    const int64_t remaining = stream.getLength() - stream.getPosition();
    if (size < 0 || size > remaining)
        return false;
    // setSize refuses a block over caller memory, so reading into such a block fails without
    // writing to it.
    if (!setSize(size))
        return false;

    const int64_t numRead = size > 0 ? stream.read(getData(), size) : 0;
    // A short read zeroes the missing tail and keeps the full size, but still reports failure.
    if (numRead < size)
    {
        std::memset(getData() + numRead, 0, static_cast<size_t>(size - numRead));
        return false;
    }
    return true;
}

MemoryBlock MemoryBlock::createFromStream(Stream& stream, int64_t maxBytes)
{
    const int64_t length = stream.getLength();
    MemoryBlock block;
    // For example, on a 40-byte stream, maxBytes 100 gives 40 bytes, and maxBytes 0 also gives all
    // 40.
    const int64_t size = (maxBytes > 0 && maxBytes < length) ? maxBytes : length;
    if (size < 1 || !block.setSize(size))
        return block;

    // Only the whole-stream case rewinds. A capped read starts at the current position, while the
    // cap is compared with the total length.
    if (maxBytes <= 0)
        stream.setPosition(0);
    int64_t numRead = stream.read(block.getData(), size);
    if (numRead < 0)
        numRead = 0;
    // The block keeps its size when the stream runs short; the rest reads as zero.
    if (numRead < size)
        std::memset(block.getData() + numRead, 0, static_cast<size_t>(size - numRead));
    return block;
}

MemoryBlock MemoryBlock::loadFromFile(const String& path)
{
    FileStream stream(path, FileStream::readMode);
    return createFromStream(stream, 0);
}

String MemoryBlock::toHexString(bool separated) const
{
    const int64_t size = getSize();
    // String::toHexString takes an int count, so a block beyond the int range gives an empty
    // string.
    if (size > std::numeric_limits<int>::max())
        return {};
    return String::toHexString(getData(), static_cast<int>(size), separated ? 1 : 0);
}
} // namespace d1framework
