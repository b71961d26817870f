#pragma once

#include <cstdint>

namespace d1framework
{
class Stream;
class String;

/** The framework's byte buffer: a handle to a shared, reference-counted record
    that either owns its bytes (and can be resized) or refers to bytes the caller
    keeps alive. Copying a handle shares the bytes. Handles may be copied and
    released on any thread; the bytes themselves are not guarded. */
class MemoryBlock
{
public:
    /** An owning block of size bytes, not cleared; 0 or less, or a failed
        allocation, gives an empty owning block. */
    explicit MemoryBlock(int64_t size = 0);
    /** copy true: an owning private copy of the bytes; copy false: refers to the
        caller's bytes, which must outlive every handle; such a block is read-only
        (every write through it is refused). */
    MemoryBlock(const void* data, int64_t size, bool copy);
    MemoryBlock(const MemoryBlock& other) noexcept;
    MemoryBlock& operator=(const MemoryBlock& other) noexcept;
    ~MemoryBlock();

    /** Null when empty. Write through it only when ownsData(): a block over
        the caller's bytes reads them and never writes them. */
    uint8_t* getData() const noexcept;
    /** Unchecked. */
    uint8_t* getDataAt(uint32_t offset) const noexcept;
    int64_t getSize() const noexcept;
    bool ownsData() const noexcept;

    /** Resizes an owning block (new bytes not cleared). False, and nothing
        changes, for a block over caller memory or when memory runs out. */
    [[nodiscard]] bool setSize(int64_t newSize);
    /** Sets every byte of an owning block (nothing to do when empty). False, and
        nothing changes, for a block over caller memory. */
    [[nodiscard]] bool fill(uint8_t value) noexcept;

    /** A new owning block with a private copy of the other's bytes (empty when
        memory runs out). */
    static MemoryBlock createCopy(const MemoryBlock& other);

    /** Writes the record: the size as a signed 64-bit number, then the bytes.
        True when every byte was written. */
    bool writeToStream(Stream& stream) const;
    /** Reads a record written by writeToStream into this block. A size that is
        negative or larger than what the stream still holds is refused before
        anything is allocated; false then, on a short read, or when this block
        cannot be resized. */
    [[nodiscard]] bool readFromStream(Stream& stream);
    /** A new block of min(maxBytes, stream length) bytes read from the current
        position, or, for maxBytes 0 or less, of the whole stream read from its
        start. Bytes that do not arrive are zero. */
    static MemoryBlock createFromStream(Stream& stream, int64_t maxBytes);
    /** The whole file; empty when it cannot be read. */
    static MemoryBlock loadFromFile(const String& path);

    /** Two upper-case hex digits per byte, with one blank between bytes when
        separated is true. */
    String toHexString(bool separated) const;

private:
    class Internal;

    static Internal* makeRecord(uint8_t* bytes, int64_t size, bool owns) noexcept;

    Internal* internal = nullptr;
};
} // namespace d1framework
