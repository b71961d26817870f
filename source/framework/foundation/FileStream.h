#pragma once

#include "framework/foundation/Stream.h"

#include <cstdio>

namespace d1framework
{
class String;

/** A Stream over a stdio file. A stream whose open failed answers every
    operation with 0 and no effect; isOpen() tells. Closed by the destructor. */
class FileStream final : public Stream
{
public:
    /** Read an existing file ("rb"). */
    static constexpr int readMode = 1;
    /** Create or truncate, then write ("wb"). */
    static constexpr int writeMode = 2;
    /** Create or truncate, then read and write ("wb+"); not an update of an existing file. */
    static constexpr int readWriteMode = 3;

    /** Opens by the low two bits of mode; 0 opens nothing. Only a regular file
        opens: never a folder, pipe or device. */
    FileStream(const String& path, int mode);
    ~FileStream() override;

    bool isOpen() const noexcept { return handle != nullptr; }

    int64_t write(const void* data, int64_t n) override;
    int64_t read(void* dest, int64_t n) override;
    int64_t getPosition() override;
    /** Leaves the position where it was. */
    int64_t getLength() override;
    void setPosition(int64_t position) override;

    /** Flushes and closes now. True when the file was open and every buffered
        byte reached it; after this the stream is closed. */
    [[nodiscard]] bool close();

private:
    enum class Direction { none, reading, writing };
    void switchDirection(Direction next);

    FILE* handle = nullptr;
    Direction lastDirection = Direction::none;
};
} // namespace d1framework
