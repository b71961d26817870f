#pragma once

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/Stream.h"

namespace d1framework
{
/** A Stream over a shared MemoryBlock. Writing grows the block exactly to the new
    end; a stream over a block that refers to caller memory is read-only. The
    position always lies within 0..length. */
class MemoryStream final : public Stream
{
public:
    /** Over a new empty owning block; writable. */
    MemoryStream();
    /** Shares the block (no copy); writable when the block owns its bytes. */
    explicit MemoryStream(const MemoryBlock& block);

    int64_t write(const void* data, int64_t n) override;
    int64_t read(void* dest, int64_t n) override;
    int64_t getPosition() override { return position; }
    int64_t getLength() override { return block.getSize(); }
    /** Clamped to 0..length. */
    void setPosition(int64_t newPosition) override;

    /** Null for an empty block. */
    uint8_t* getData() const noexcept { return block.getData(); }
    /** Copy the handle to keep the bytes after the stream is gone. */
    const MemoryBlock& getMemoryBlock() const noexcept { return block; }
    /** Empties a writable stream; does nothing to a read-only one. */
    void reset();

private:
    MemoryBlock block;
    int64_t position = 0;
};
} // namespace d1framework
