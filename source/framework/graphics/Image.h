#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/ReferenceCountedObject.h"
#include "framework/foundation/Size.h"

#include <cstdint>
#include <memory>
#include <string>

namespace d1framework
{
class Stream;
class String;

/** The framework's picture: a handle to a shared, reference-counted record of 32-bit
    premultiplied pixels 0xAARRGGBB (bytes blue, green, red, alpha in memory), surrounded
    by a zeroed border so that filters may read a few pixels beyond the edges.
    Copying a handle shares the pixels. Handles may be copied and released on any
    thread; the pixels themselves are not guarded. */
class Image final
{
public:
    /** The border that pictures made by the framework carry, in pixels. */
    static constexpr int32_t defaultBorder = 16;
    /** Largest width or height accepted anywhere (construction, decoding, records). Tall
        enough for a filmstrip of 129 frames of 140 pixels (18060 high). */
    static constexpr int32_t maxSide = 32768;
    /** Largest width × height accepted anywhere (256 MiB of pixels): a few bytes of a
        damaged or hostile file can never ask for gigabytes. */
    static constexpr int64_t maxPixels = int64_t { 1 } << 26;
    /** Largest picture file read, in bytes: the pixels of the largest picture accepted at four
        bytes each; a PNG or JPEG file of any picture that fits is smaller. */
    static constexpr int64_t maxFileBytes = maxPixels * 4;
    /** Largest border accepted, in pixels. */
    static constexpr int32_t maxBorder = 256;
    /** Whether a picture of width x height is accepted: each side within 1..maxSide, and
        at most maxPixels in all. */
    static constexpr bool sidesAllowed(int64_t width, int64_t height) noexcept
    {
        return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }

    /** The shared record behind a handle. */
    class InternalImage final : public ReferenceCountedObject
    {
    public:
        InternalImage(uint8_t* newData, uint8_t* newOrigin, int32_t newWidth, int32_t newHeight, int32_t newStride,
                      int32_t newBorder, bool ownsData) noexcept;
        ~InternalImage() override;

        /** Base of the buffer, border included. */
        uint8_t* const data;
        /** Visible pixel (0, 0). */
        uint8_t* const origin;
        const int32_t width;
        const int32_t height;
        /** Bytes per line, at least the visible line with its border. */
        const int32_t stride;
        const int32_t border;
        /** The buffer is freed with the record. */
        const uint8_t owns;
    };

    /** The null image. */
    Image() noexcept = default;
    /** A new owned picture. A side below 1 gives the null image without allocating;
        a side above maxSide, a border outside 0..maxBorder or a failed allocation give
        the null image and a log line. The border is always cleared; with clear the
        visible pixels too. */
    Image(int32_t width, int32_t height, bool clear = true, int32_t border = defaultBorder);
    explicit Image(Size<int32_t> size, bool clear = true, int32_t border = defaultBorder);
    /** wrap true: a view of the caller's pixels (not owned, border 0, the given stride),
        which must outlive every handle. wrap false: a new owned picture with the given
        border into which every line (width × 4 bytes) is copied. Null pixels, a side
        below 1 or a stride shorter than a line give the null image. */
    Image(void* pixels, int32_t width, int32_t height, int32_t stride, bool wrap, int32_t border = defaultBorder);

    Image(const Image& other) noexcept;
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image();

    /** The same record (or both null). */
    bool operator==(const Image& other) const noexcept { return record == other.record; }
    bool operator!=(const Image& other) const noexcept { return record != other.record; }

    bool isNull() const noexcept { return record == nullptr || record->width == 0 || record->height == 0; }

    // Accessors: a null image answers 0 or null.
    int32_t getWidth() const noexcept { return record != nullptr ? record->width : 0; }
    int32_t getHeight() const noexcept { return record != nullptr ? record->height : 0; }
    Size<int32_t> getSize() const noexcept { return { getWidth(), getHeight() }; }
    int32_t getStride() const noexcept { return record != nullptr ? record->stride : 0; }
    int32_t getBorder() const noexcept { return record != nullptr ? record->border : 0; }
    static constexpr int32_t getBytesPerPixel() noexcept { return 4; }
    /** Base of the buffer, border included. */
    uint8_t* getRawData() const noexcept { return record != nullptr ? record->data : nullptr; }
    /** Start of visible line y (no bounds test). */
    uint8_t* getLinePointer(int32_t y) const noexcept
    {
        return record != nullptr ? record->origin + static_cast<intptr_t>(y) * record->stride : nullptr;
    }
    /** Pixel (x, y); no bounds test: the border may be reached with coordinates just outside. */
    uint8_t* getPixelPointer(int32_t x, int32_t y) const noexcept
    {
        return record != nullptr ? record->origin + static_cast<intptr_t>(y) * record->stride + static_cast<intptr_t>(x) * 4
                                 : nullptr;
    }
    uint8_t* getPixelPointer(Point<int32_t> p) const noexcept { return getPixelPointer(p.x, p.y); }
    /** Pixel (x, y), or a process-wide scratch pixel for the null image or a point outside
        the visible area, so a write through it is always safe. */
    uint8_t* getPixelPointerOrDummy(int32_t x, int32_t y) const noexcept;

    // Pixel operations on the visible pixels.
    /** Every pixel becomes a << 24 | r << 16 | g << 8 | b (each value's low 8 bits). */
    void fill(int r, int g, int b, int a) noexcept;
    /** The rectangle, clipped to the image, becomes transparent black. */
    void clearRect(Rectangle<int32_t> area) noexcept;
    /** Moves the lines of source to destination; overlapping moves are safe. Both are
        clipped to the image, the parts that fall outside are not moved. */
    void moveRect(Rectangle<int32_t> source, Point<int32_t> destination) noexcept;
    /** Every pixel's word OR a << 24. */
    void addAlphaBits(uint8_t a) noexcept;
    /** Blue, green and red become c × alpha >> 8. */
    void premultiplyAlpha() noexcept;
    /** Every pixel's bytes become (old[i0], old[i1], old[i2], old[i3]); (3, 2, 1, 0) reverses
        them. An index outside 0..3 changes nothing. */
    void swapChannels(int i0, int i1, int i2, int i3) noexcept;
    /** Exchanges line k and line height − 1 − k, border columns included. */
    void flipVertically() noexcept;

    // New pictures.
    /** Replaces the record by a new owned one with border newBorder (cleared) and the
        visible pixels copied. False, and nothing changes, when that picture cannot be made
        or the image is null. */
    [[nodiscard]] bool setBorder(int32_t newBorder);
    /** A new owned picture of the same size and border with the same pixels (the border
        of an owned buffer included). */
    Image createCopy() const;
    /** A new cleared picture (border 16) of the area clipped to the image, holding its
        pixels; the null image when nothing is left. */
    Image getSubImage(Rectangle<int32_t> area) const;
    /** A picture of half the width and half the height (odd last columns and rows dropped),
        border 16, made by a 5-tap filter along the lines, then along the columns. Null
        when either half is below 1. */
    Image createHalfSize() const;
    /** Null for a null source or a new size below 1; the same size gives this picture
        (shared), or with forceCopy a createCopy; any other size a new picture (border 16)
        resampled with an 8-tap windowed sinc. */
    Image getResized(int32_t newWidth, int32_t newHeight, bool forceCopy) const;

    // Comparisons (tests and diagnostics).
    /** True when any byte of the two pixels at p differs by more than tolerance; a null
        other image, or a point outside an image, counts as a zero pixel. */
    bool pixelDiffers(const Image& other, Point<int32_t> p, int tolerance) const noexcept;
    /** Null when the sizes differ; else one entry per differing pixel in line order:
        (y << 16 | x) in the low 32 bits, the other image's pixel in the high 32 bits. */
    std::unique_ptr<GrowableArray<uint64_t>> findDifferences(const Image& other, int tolerance) const;

    // Loading.
    /** A PNG or JPEG picture, premultiplied, border 16; the null image (and a log line)
        for anything else or a decoder failure. */
    static Image loadFromMemory(const void* bytes, int64_t numBytes);
    /** The same without the log line: refusal says why a null image came (empty otherwise). */
    static Image loadFromMemory(const void* bytes, int64_t numBytes, std::string& refusal);
    /** The whole file through loadFromMemory; the null image when it cannot be read or is
        refused, with one log line naming the file and saying why. */
    static Image loadFromFile(const String& path);
    /** The same without the log line: refusal names the file and says why a null image came
        ("<path>: PNG data refused: the end chunk is missing"), empty otherwise. */
    static Image loadFromFile(const String& path, std::string& refusal);
    /** The size loadFromFile's picture would have; a PNG's is read from its header without
        decoding the pixels. Empty when the file cannot be read or is refused, with a log line
        as loadFromFile's. */
    static Size<int32_t> readSizeOfFile(const String& path);
    /** The same without the log line, refusal saying why as loadFromFile's does. */
    static Size<int32_t> readSizeOfFile(const String& path, std::string& refusal);

    // The D1IMG00 record.
    /** Writes the record: the magic string "D1IMG00", width, height, stride and border as
        int32, then, when (height + 2 × border) × stride is at least 1, that size as int64
        and the whole buffer. True when every byte was written. */
    bool writeToStream(Stream& stream) const;
    /** Reads a record written by writeToStream as untrusted data. Sides must lie within
        1..maxSide with at most maxPixels in all (or all four fields be 0: the null image), the border within
        0..maxBorder, the stride be a multiple of 4 of at least (width + 2 × border) × 4 and
        at most (maxSide + 2 × maxBorder) × 4, the stored size equal
        (height + 2 × border) × stride and not exceed what the stream still holds.
        Otherwise false, and the image is unchanged. The buffer is taken as stored, border
        included. */
    [[nodiscard]] bool readFromStream(Stream& stream);

private:
    explicit Image(InternalImage* newRecord) noexcept : record(newRecord) {}
    static InternalImage* makeOwned(int32_t width, int32_t height, bool clear, int32_t border);
    static InternalImage* makeOwnedWithStride(int32_t width, int32_t height, int32_t stride, int32_t border,
                                              uint8_t* data);

    InternalImage* record = nullptr;
};
} // namespace d1framework
