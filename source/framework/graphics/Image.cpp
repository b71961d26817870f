/*
 * Implements Image, a reference-counted handle to an InternalImage that holds 4-byte pixels in
 * lines of stride bytes, with an optional border of zeroed pixels around the visible area.
 * makeOwned allocates aligned buffers and computes origin, the first visible pixel, while the
 * wrapping constructor points at caller memory without owning it. Copies of an Image share the
 * record, so in-place operations such as fill or flipVertically affect every copy, whereas
 * createCopy, setBorder and getSubImage make new buffers. Loading goes through withFileBytes and
 * the PNG and JPEG decoders, and writeToStream and readFromStream use a record of a magic string,
 * four ints, a size and the raw lines.
 */
#include "framework/graphics/Image.h"

#include "framework/foundation/AlignedMemory.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/RegularFile.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/String.h"
#include "framework/graphics/PictureDecoding.h"
#include "framework/graphics/PixelScaling.h"
#include "framework/graphics/Resampler.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Byte alignment of every buffer allocated here.
constexpr int alignment = 16;

// Borders outside 0 to maxBorder are refused by makeOwned and readFromStream.
bool bordersAllowed(int32_t border) noexcept
{
    return border >= 0 && border <= Image::maxBorder;
}

// Lines of (width + 2 × border) pixels of 4 bytes, (height + 2 × border) of them; never
// above a few GiB with the caps, so int64 holds every product.
int64_t lineBytes(int32_t width, int32_t border) noexcept
{
    // For width 100 and border 4, this gives (100 + 8) × 4 = 432 bytes per line.
    return (static_cast<int64_t>(width) + 2 * static_cast<int64_t>(border)) * 4;
}

int64_t bufferBytes(int32_t height, int32_t border, int32_t stride) noexcept
{
    // For height 50, border 4 and stride 432, this gives 58 × 432 = 25056 bytes.
    return (static_cast<int64_t>(height) + 2 * static_cast<int64_t>(border)) * stride;
}

// Overlap of two rectangles, computed in 64 bits so that x + width cannot overflow. When there is
// no overlap it returns a default rectangle, which callers treat as empty by testing its width.
Rectangle<int32_t> intersect(Rectangle<int32_t> a, Rectangle<int32_t> b) noexcept
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    if (right <= left || bottom <= top)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top) };
}

void logRefusal(const char* what, int32_t width, int32_t height, int32_t border)
{
    char line[160];
    std::snprintf(line, sizeof(line), "Image: %s (%d x %d, border %d)", what, static_cast<int>(width),
                  static_cast<int>(height), static_cast<int>(border));
    logMessage(line);
}

// memcpy reads the four bytes at any alignment, as one word in the machine's byte order.
uint32_t loadPixel(const uint8_t* p) noexcept
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

void storePixel(uint8_t* p, uint32_t word) noexcept
{
    std::memcpy(p, &word, 4);
}

// Written through by callers of getPixelPointerOrDummy when there is no real pixel.
uint8_t dummyPixel[4];
} // namespace

// owns decides whether the destructor frees data; wrapped caller memory is recorded with owns 0.
Image::InternalImage::InternalImage(uint8_t* newData, uint8_t* newOrigin, int32_t newWidth, int32_t newHeight,
                                    int32_t newStride, int32_t newBorder, bool ownsData) noexcept
    : ReferenceCountedObject(true), data(newData), origin(newOrigin), width(newWidth), height(newHeight),
      stride(newStride), border(newBorder), owns(ownsData ? 1 : 0)
{
}

Image::InternalImage::~InternalImage()
{
    if (owns)
        alignedFree(data);
}

Image::InternalImage* Image::makeOwnedWithStride(int32_t width, int32_t height, int32_t stride, int32_t border,
                                                 uint8_t* data)
{
    // origin skips border whole lines and then border pixels of the next line. For example, with
    // stride 432 and border 4, origin is data + 1728 + 16.
    uint8_t* origin = data + static_cast<int64_t>(stride) * border + static_cast<int64_t>(border) * 4;
    auto* made = new (std::nothrow) InternalImage(data, origin, width, height, stride, border, true);
    // On failure the buffer is freed here, so callers never free data after passing it in.
    if (made == nullptr)
        alignedFree(data);
    return made;
}

Image::InternalImage* Image::makeOwned(int32_t width, int32_t height, bool clear, int32_t border)
{
    // Non-positive sides give a null image without a log line; only the limits below are logged.
    if (width < 1 || height < 1)
        return nullptr;
    if (!sidesAllowed(width, height))
    {
        logRefusal("size above the limit refused", width, height, border);
        return nullptr;
    }
    if (!bordersAllowed(border))
    {
        logRefusal("border out of range refused", width, height, border);
        return nullptr;
    }

    // There is no padding beyond the border: a line is exactly the visible pixels plus both side
    // borders.
    const int64_t stride = lineBytes(width, border);
    const int64_t size = bufferBytes(height, border, static_cast<int32_t>(stride));
    auto* data = static_cast<uint8_t*>(clear ? alignedCalloc(static_cast<size_t>(size), alignment)
                                             : alignedMalloc(static_cast<size_t>(size), alignment));
    if (data == nullptr)
    {
        logRefusal("out of memory", width, height, border);
        return nullptr;
    }

    // calloc has already zeroed everything. Otherwise only the border is zeroed, and the visible
    // pixels stay uninitialised for the caller to write.
    if (!clear && border > 0)
    {
        // Only the border: the top and bottom lines whole, the side columns of each visible line.
        const size_t edgeBytes = static_cast<size_t>(stride) * static_cast<size_t>(border);
        std::memset(data, 0, edgeBytes);
        std::memset(data + static_cast<size_t>(size) - edgeBytes, 0, edgeBytes);
        const size_t sideBytes = static_cast<size_t>(border) * 4;
        for (int32_t y = 0; y < height; ++y)
        {
            // Visible line y is line y + border of the buffer.
            uint8_t* line = data + (static_cast<size_t>(y) + static_cast<size_t>(border)) * static_cast<size_t>(stride);
            std::memset(line, 0, sideBytes);
            std::memset(line + static_cast<size_t>(stride) - sideBytes, 0, sideBytes);
        }
    }
    return makeOwnedWithStride(width, height, static_cast<int32_t>(stride), border, data);
}

Image::Image(int32_t width, int32_t height, bool clear, int32_t border) : record(makeOwned(width, height, clear, border))
{
}

Image::Image(Size<int32_t> size, bool clear, int32_t border) : Image(size.width, size.height, clear, border)
{
}

Image::Image(void* pixels, int32_t width, int32_t height, int32_t stride, bool wrap, int32_t border)
{
    if (pixels == nullptr || width < 1 || height < 1)
        return;
    // The stride test is done in 64 bits so width × 4 cannot overflow; a stride shorter than one
    // line of pixels is refused.
    if (width > maxSide || height > maxSide || stride < static_cast<int64_t>(width) * 4)
    {
        logRefusal("pixels of an unusable geometry refused", width, height, 0);
        return;
    }

    auto* bytes = static_cast<uint8_t*>(pixels);
    // A wrapped image keeps the caller's stride and has no border. It does not own the memory, so
    // that memory must outlive every copy of the image.
    if (wrap)
    {
        record = new (std::nothrow) InternalImage(bytes, bytes, width, height, stride, 0, false);
        return;
    }

    // Copying makes an owned buffer with the requested border and packs each line to width × 4
    // bytes, dropping any padding in the caller's stride.
    record = makeOwned(width, height, false, border);
    if (record == nullptr)
        return;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(getLinePointer(y), bytes + static_cast<int64_t>(y) * stride, static_cast<size_t>(width) * 4);
}

// Copying shares the record and raises its count; moving takes the record and leaves the source
// null.
Image::Image(const Image& other) noexcept : record(other.record)
{
    if (record != nullptr)
        record->incReferenceCount();
}

Image::Image(Image&& other) noexcept : record(other.record)
{
    other.record = nullptr;
}

Image& Image::operator=(const Image& other) noexcept
{
    // The new record's count is raised before the old one is released, and nothing happens when
    // both are the same record.
    if (other.record != record)
    {
        if (other.record != nullptr)
            other.record->incReferenceCount();
        if (record != nullptr)
            record->decReferenceCount();
        record = other.record;
    }
    return *this;
}

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other)
    {
        if (record != nullptr)
            record->decReferenceCount();
        record = other.record;
        other.record = nullptr;
    }
    return *this;
}

// Releases this handle's reference; the InternalImage destructor frees data only when owns is set.
Image::~Image()
{
    if (record != nullptr)
        record->decReferenceCount();
}

uint8_t* Image::getPixelPointerOrDummy(int32_t x, int32_t y) const noexcept
{
    // A null image or out-of-range coordinates give a shared scratch pixel, so writes land there
    // instead of outside the buffer.
    if (record == nullptr || x < 0 || y < 0 || x >= record->width || y >= record->height)
        return dummyPixel;
    return getPixelPointer(x, y);
}

void Image::fill(int r, int g, int b, int a) noexcept
{
    if (isNull())
        return;
    // Channel values are masked to 0 to 255 and packed with a in the top byte and r, g, b below
    // it. For example, (255, 0, 0, 255) gives 0xFFFF0000, which storePixel writes in the machine's
    // byte order.
    const uint32_t word = (static_cast<uint32_t>(a & 255) << 24) | (static_cast<uint32_t>(r & 255) << 16)
                        | (static_cast<uint32_t>(g & 255) << 8) | static_cast<uint32_t>(b & 255);
    // When all four bytes are equal, the word's byte order does not matter and memset can fill the
    // line.
    const bool oneByte = (r & 255) == (g & 255) && (g & 255) == (b & 255) && (b & 255) == (a & 255);
    for (int32_t y = 0; y < record->height; ++y)
    {
        uint8_t* line = getLinePointer(y);
        if (oneByte)
        {
            std::memset(line, a & 255, static_cast<size_t>(record->width) * 4);
            continue;
        }
        for (int32_t x = 0; x < record->width; ++x)
            storePixel(line + x * 4, word);
    }
}

void Image::clearRect(Rectangle<int32_t> area) noexcept
{
    if (isNull())
        return;
    // Clipping to the visible area keeps clears off the border. An area fully outside the image
    // gives an empty rectangle and no lines.
    const Rectangle<int32_t> clipped = intersect(area, { 0, 0, record->width, record->height });
    for (int32_t y = clipped.y; y < clipped.y + clipped.height; ++y)
        std::memset(getPixelPointer(clipped.x, y), 0, static_cast<size_t>(clipped.width) * 4);
}

void Image::moveRect(Rectangle<int32_t> source, Point<int32_t> destination) noexcept
{
    if (isNull())
        return;
    const Rectangle<int32_t> bounds { 0, 0, record->width, record->height };

    // Cut the source to the image, then the destination it lands on, keeping the two
    // rectangles the same size and in step.
    const Rectangle<int32_t> from = intersect(source, bounds);
    if (from.width == 0)
        return;
    // For example, a source of (-2, 0, 10, 5) clipped to start at x 0 shifts the destination right
    // by 2 as well.
    const int64_t toX = static_cast<int64_t>(destination.x) + (from.x - source.x);
    const int64_t toY = static_cast<int64_t>(destination.y) + (from.y - source.y);
    if (toX >= record->width || toY >= record->height || toX + from.width <= 0 || toY + from.height <= 0)
        return;
    const Rectangle<int32_t> to = intersect({ static_cast<int32_t>(toX), static_cast<int32_t>(toY), from.width, from.height },
                                            bounds);
    if (to.width == 0)
        return;
    // When the destination is clipped, the source start moves by the same amount so the pixels
    // stay paired.
    const int32_t sourceX = from.x + static_cast<int32_t>(to.x - toX);
    const int32_t sourceY = from.y + static_cast<int32_t>(to.y - toY);
    const size_t rowBytes = static_cast<size_t>(to.width) * 4;

    // Source at or below the destination: copying top line first never overwrites a line
    // still to be read; otherwise bottom line first. memmove handles overlap within a line.
    if (sourceY >= to.y)
    {
        for (int32_t j = 0; j < to.height; ++j)
            std::memmove(getPixelPointer(to.x, to.y + j), getPixelPointer(sourceX, sourceY + j), rowBytes);
    }
    else
    {
        for (int32_t j = to.height - 1; j >= 0; --j)
            std::memmove(getPixelPointer(to.x, to.y + j), getPixelPointer(sourceX, sourceY + j), rowBytes);
    }
}

// ORs a into byte 3 of each visible pixel; for example, 0xFF sets that byte to 255 everywhere.
void Image::addAlphaBits(uint8_t a) noexcept
{
    if (isNull())
        return;
    for (int32_t y = 0; y < record->height; ++y)
    {
        uint8_t* line = getLinePointer(y);
        for (int32_t x = 0; x < record->width; ++x)
            line[x * 4 + 3] |= a;
    }
}

void Image::premultiplyAlpha() noexcept
{
    if (isNull())
        return;
    for (int32_t y = 0; y < record->height; ++y)
    {
        uint8_t* p = getLinePointer(y);
        for (int32_t x = 0; x < record->width; ++x, p += 4)
        {
            const int alpha = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] * alpha) >> 8);
        }
    }
}

void Image::swapChannels(int i0, int i1, int i2, int i3) noexcept
{
    // Byte k of each pixel takes old byte order[k], so (2, 1, 0, 3) swaps bytes 0 and 2. Any index
    // outside 0 to 3 makes the call do nothing, checked before the null test.
    const int order[4] = { i0, i1, i2, i3 };
    for (int index : order)
        if (index < 0 || index > 3)
            return;
    if (isNull())
        return;
    for (int32_t y = 0; y < record->height; ++y)
    {
        uint8_t* p = getLinePointer(y);
        for (int32_t x = 0; x < record->width; ++x, p += 4)
        {
            const uint8_t old[4] = { p[0], p[1], p[2], p[3] };
            for (int k = 0; k < 4; ++k)
                p[k] = old[order[k]];
        }
    }
}

void Image::flipVertically() noexcept
{
    if (isNull())
        return;
    // The border columns travel with their lines; for an owned buffer this is the whole stride.
    const size_t bytes = static_cast<size_t>(lineBytes(record->width, record->border));
    const int64_t sideBytes = static_cast<int64_t>(record->border) * 4;
    // Lines are swapped in pieces of 1024 bytes through this buffer, so any width works without
    // allocating.
    uint8_t swapLine[1024];
    // This makes height / 2 swaps; the middle line of an odd height stays in place.
    for (int32_t k = 0; k < record->height / 2; ++k)
    {
        uint8_t* a = getLinePointer(k) - sideBytes;
        uint8_t* b = getLinePointer(record->height - 1 - k) - sideBytes;
        for (size_t done = 0; done < bytes; done += sizeof(swapLine))
        {
            const size_t n = std::min(sizeof(swapLine), bytes - done);
            std::memcpy(swapLine, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, swapLine, n);
        }
    }
}

bool Image::setBorder(int32_t newBorder)
{
    if (isNull())
        return false;
    // The new buffer with the new border replaces the record of this handle only; other copies
    // keep the old buffer and border.
    Image bordered(makeOwned(record->width, record->height, false, newBorder));
    if (bordered.record == nullptr)
        return false;
    for (int32_t y = 0; y < record->height; ++y)
        std::memcpy(bordered.getLinePointer(y), getLinePointer(y), static_cast<size_t>(record->width) * 4);
    *this = std::move(bordered);
    return true;
}

Image Image::createCopy() const
{
    if (isNull())
        return {};
    Image copy(makeOwned(record->width, record->height, false, record->border));
    if (copy.record == nullptr)
        return {};
    // An owned source with the same stride is copied in one block, border included. Otherwise the
    // copy goes line by line, and the copy's border stays as makeOwned zeroed it.
    if (record->owns && record->stride == copy.record->stride)
    {
        std::memcpy(copy.record->data, record->data,
                    static_cast<size_t>(bufferBytes(record->height, record->border, record->stride)));
        return copy;
    }
    for (int32_t y = 0; y < record->height; ++y)
        std::memcpy(copy.getLinePointer(y), getLinePointer(y), static_cast<size_t>(record->width) * 4);
    return copy;
}

Image Image::getSubImage(Rectangle<int32_t> area) const
{
    if (isNull())
        return {};
    const Rectangle<int32_t> clipped = intersect(area, { 0, 0, record->width, record->height });
    if (clipped.width == 0)
        return {};
    // The part gets defaultBorder whatever this image's border is, and is zero-cleared.
    Image part(clipped.width, clipped.height, true, defaultBorder);
    if (part.isNull())
        return {};
    for (int32_t y = 0; y < clipped.height; ++y)
        std::memcpy(part.getLinePointer(y), getPixelPointer(clipped.x, clipped.y + y), static_cast<size_t>(clipped.width) * 4);
    return part;
}

Image Image::createHalfSize() const
{
    // Odd sides lose their last column or row; for example, 5 × 3 halves to 2 × 1.
    if (isNull() || record->width / 2 < 1 || record->height / 2 < 1)
        return {};
    // The filter reads four pixels beyond the ends of each run: a picture with a thinner
    // border is read through a copy with the standard one.
    Image source = *this;
    if (record->border < 4)
    {
        source = Image(record->width, record->height, false, defaultBorder);
        if (source.isNull())
            return {};
        for (int32_t y = 0; y < record->height; ++y)
            std::memcpy(source.getLinePointer(y), getLinePointer(y), static_cast<size_t>(record->width) * 4);
    }

    const int32_t halfWidth = record->width / 2;
    const int32_t halfHeight = record->height / 2;
    // Pixels are halved horizontally first into a full-height intermediate image, then that image
    // is halved vertically into the result.
    Image across(halfWidth, record->height, true, defaultBorder);
    Image result(halfWidth, halfHeight, false, defaultBorder);
    if (across.isNull() || result.isNull())
        return {};
    halveImageHorizontal(source.getLinePointer(0), across.getLinePointer(0), source.getStride(), across.getStride(),
                         record->width, record->height);
    halveImageVertical(across.getLinePointer(0), result.getLinePointer(0), across.getStride(), result.getStride(),
                       halfWidth, record->height);
    return result;
}

Image Image::getResized(int32_t newWidth, int32_t newHeight, bool forceCopy) const
{
    if (isNull() || newWidth < 1 || newHeight < 1)
        return {};
    // At the same size this returns the shared handle, unless forceCopy asks for a separate
    // buffer.
    if (newWidth == record->width && newHeight == record->height)
        return forceCopy ? createCopy() : *this;
    return resizeImage(*this, { newWidth, newHeight }, 8);
}

bool Image::pixelDiffers(const Image& other, Point<int32_t> p, int tolerance) const noexcept
{
    // A pixel outside either image reads as 0, so an out-of-range point differs only where the
    // other image has a byte above tolerance.
    const auto pixelAt = [p](const Image& image) -> uint32_t {
        if (image.isNull() || p.x < 0 || p.y < 0 || p.x >= image.getWidth() || p.y >= image.getHeight())
            return 0;
        return loadPixel(image.getPixelPointer(p));
    };
    const uint32_t a = pixelAt(*this);
    const uint32_t b = pixelAt(other);
    // Each of the four bytes is compared on its own, so tolerance 0 flags any change.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int difference = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
        if (std::abs(difference) > tolerance)
            return true;
    }
    return false;
}

std::unique_ptr<GrowableArray<uint64_t>> Image::findDifferences(const Image& other, int tolerance) const
{
    // Images of different sizes give null, as does running out of memory while adding an entry.
    if (getSize() != other.getSize())
        return nullptr;
    auto differences = std::make_unique<GrowableArray<uint64_t>>();
    for (int32_t y = 0; y < getHeight(); ++y)
    {
        for (int32_t x = 0; x < getWidth(); ++x)
        {
            if (!pixelDiffers(other, { x, y }, tolerance))
                continue;
            // Each entry packs y in bits 16 to 31, x in bits 0 to 15 and the other image's pixel
            // in the top 32 bits. For example, x 3, y 2 and pixel 0xFF000000 give
            // 0xFF00000000020003.
            const uint64_t place = (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
            const uint64_t theirs = loadPixel(other.getPixelPointer(x, y));
            if (!differences->add(place | (theirs << 32)))
                return nullptr;
        }
    }
    return differences;
}

Image Image::loadFromMemory(const void* bytes, int64_t numBytes)
{
    std::string refusal;
    Image picture = loadFromMemory(bytes, numBytes, refusal);
    // This overload logs the refusal; the overload with a refusal argument only fills it in.
    if (picture.isNull())
        logMessage(("Image: " + refusal).c_str());
    return picture;
}

// The decoder is chosen from the leading bytes. Anything not recognised as PNG or JPEG is refused
// with a reason and gives a null image.
Image Image::loadFromMemory(const void* bytes, int64_t numBytes, std::string& refusal)
{
    refusal.clear();
    // Too short to hold any picture the decoders accept.
    if (bytes == nullptr || numBytes < 11)
        refusal = "too few bytes for a picture";
    else if (isPngData(bytes, numBytes))
        return decodePicture(bytes, numBytes, PictureFormat::png, &refusal);
    else if (isJpegData(bytes, numBytes))
        return decodePicture(bytes, numBytes, PictureFormat::jpeg, &refusal);
    else
        refusal = "the bytes are neither PNG nor JPEG";
    return {};
}

namespace
{
// The whole file's bytes handed to use, which answers why they are refused (empty when they
// are not); the reason, naming the file, goes to refusal. Only a regular file of a
// picture's size is read, opened without waiting.
template <typename Use>
void withFileBytes(const String& path, std::string& refusal, Use use)
{
    std::vector<uint8_t> bytes;
    refusal.clear();
    // A failed read keeps the reader's own reason when it gave one, and otherwise uses a generic
    // reason naming the path.
    if (readRegularFile(path.toUTF8(), Image::maxFileBytes, bytes, refusal) != FileAccess::done)
    {
        if (refusal.empty())
            refusal = std::string(path.toUTF8()) + " cannot be read";
        return;
    }
    const std::string reason
        = bytes.empty() ? std::string("the file is empty") : use(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Success leaves refusal empty, which the logging overloads take to mean nothing needs
    // logging.
    if (!reason.empty())
        refusal = std::string(path.toUTF8()) + ": " + reason;
}

// Only non-empty refusals are logged, so a successful load writes nothing.
void logRefusal(const std::string& refusal)
{
    if (!refusal.empty())
        logMessage(("Image: cannot read the picture file " + refusal).c_str());
}
} // namespace

Image Image::loadFromFile(const String& path)
{
    std::string refusal;
    Image picture = loadFromFile(path, refusal);
    logRefusal(refusal);
    return picture;
}

Image Image::loadFromFile(const String& path, std::string& refusal)
{
    Image picture;
    // The lambda returns the decoder's reason so that withFileBytes can prefix it with the path.
    withFileBytes(path, refusal, [&](const uint8_t* bytes, int64_t length) {
        std::string reason;
        picture = loadFromMemory(bytes, length, reason);
        return reason;
    });
    return picture;
}

Size<int32_t> Image::readSizeOfFile(const String& path)
{
    std::string refusal;
    const Size<int32_t> size = readSizeOfFile(path, refusal);
    logRefusal(refusal);
    return size;
}

Size<int32_t> Image::readSizeOfFile(const String& path, std::string& refusal)
{
    Size<int32_t> size;
    withFileBytes(path, refusal, [&](const uint8_t* bytes, int64_t length) {
        std::string reason;
        // A PNG size comes from readPngSize without decoding the pixels; any other format is fully
        // decoded just to read its size.
        size = isPngData(bytes, length) ? readPngSize(bytes, length, &reason)
                                        : loadFromMemory(bytes, length, reason).getSize();
        return reason;
    });
    return size;
}

bool Image::writeToStream(Stream& stream) const
{
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    const int32_t stride = getStride();
    const int32_t border = getBorder();
    // The header is the magic string followed by width, height, stride and border; readFromStream
    // takes four zeros as a null image.
    bool written = stream.writeString("D1IMG00") && stream.writeInt(width) && stream.writeInt(height)
                && stream.writeInt(stride) && stream.writeInt(border);
    // A null record or an empty buffer ends the record right after the header.
    const int64_t size = record != nullptr ? bufferBytes(height, border, stride) : 0;
    if (size < 1)
        return written;

    // written is placed after each write in the &&, so every write is still attempted after a
    // failure and the result reports whether any failed.
    written = stream.writeInt64(size) && written;
    // Line by line: each line's pixels and border columns, padded with zeros to the
    // stride, so a view of caller memory is never read beyond its lines.
    const int64_t used = lineBytes(width, border);
    // first is the start of the buffer's first border line, found by stepping back from origin.
    const uint8_t* first = record->origin - static_cast<int64_t>(border) * stride - static_cast<int64_t>(border) * 4;
    static const uint8_t zeros[256] = {};
    // Writes height + 2 × border lines, each as used bytes plus stride − used zeros, which adds up
    // to size bytes in all.
    for (int32_t y = 0; y < height + 2 * border; ++y)
    {
        written = stream.write(first + static_cast<int64_t>(y) * stride, used) == used && written;
        for (int64_t padding = stride - used; padding > 0;)
        {
            const int64_t n = std::min<int64_t>(padding, sizeof(zeros));
            written = stream.write(zeros, n) == n && written;
            padding -= n;
        }
    }
    return written;
}

bool Image::readFromStream(Stream& stream)
{
    if (stream.readString() != "D1IMG00")
        return false;

    // Each field must arrive whole: a number cut short by the end of the stream reads
    // as a smaller one and must not be taken for a stored value.
    int32_t fields[4];
    for (int32_t& field : fields)
    {
        const int64_t before = stream.getPosition();
        field = stream.readInt();
        if (stream.getPosition() - before != 4)
            return false;
    }
    const int32_t width = fields[0];
    const int32_t height = fields[1];
    const int32_t stride = fields[2];
    const int32_t border = fields[3];

    // Four zeros are the header of a null image, which has no size field after it.
    if (width == 0 && height == 0 && stride == 0 && border == 0)
    {
        *this = Image();
        return true;
    }
    if (!sidesAllowed(width, height) || !bordersAllowed(border))
        return false;
    // The stride must be a whole number of pixels, cover one line with its borders, and not exceed
    // the longest line allowed.
    if (stride % 4 != 0 || stride < lineBytes(width, border) || stride > lineBytes(maxSide, maxBorder))
        return false;

    const int64_t expected = bufferBytes(height, border, stride);
    const int64_t before = stream.getPosition();
    const int64_t size = stream.readInt64();
    // The stored size must match the geometry exactly, so a corrupt header cannot ask for a
    // different allocation.
    if (stream.getPosition() - before != 8 || size != expected)
        return false;
    // The size is checked against the bytes left before allocating, so a stream that is too short
    // allocates nothing.
    if (size > stream.getLength() - stream.getPosition())
        return false;

    auto* data = static_cast<uint8_t*>(alignedMalloc(static_cast<size_t>(size), alignment));
    if (data == nullptr)
    {
        logRefusal("out of memory reading a picture record", width, height, border);
        return false;
    }
    // A short read frees the buffer here; makeOwnedWithStride below frees it itself if it fails.
    if (stream.read(data, size) != size)
    {
        alignedFree(data);
        return false;
    }
    InternalImage* made = makeOwnedWithStride(width, height, stride, border, data);
    if (made == nullptr)
        return false;
    *this = Image(made);
    return true;
}
} // namespace d1framework
