/*
 * Keeps a GL texture whose texels the CPU writes and sends in dirty rectangles. The constructor
 * makes the texture storage and one staging area of width × height × 4 bytes: either a
 * pixel-unpack buffer or a client-side block. lockPixels hands out a pointer into that area and
 * records it in staging. unlockAndUpload sends the clipped rectangles from it with
 * GL_UNPACK_ROW_LENGTH set to the width, so each rectangle is read in place from the full-width
 * layout. Calls must pair (lockPixels, writes, unlockAndUpload), and every GL call runs under a
 * ScopedCurrentGLContext; once releaseResources has cleared the context, each method returns
 * early.
 */
#include "framework/graphics/OpenGLTexture.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace d1framework
{
namespace
{
// Computed in size_t, not int: 30000 × 30000 × 4 = 3.6e9 already exceeds the int range.
size_t blockBytes(int32_t width, int32_t height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// Sums run in 64 bits, so x + width near INT32_MAX cannot overflow. Example: {-5, 10, 20, 8} in a
// 12 × 12 texture gives left 0, right min(15, 12) = 12, top 10, bottom min(18, 12) = 12, so {0,
// 10, 12, 2}.
Rectangle<int32_t> clipTo(Rectangle<int32_t> r, int32_t width, int32_t height)
{
    const int64_t left = std::max<int64_t>(r.x, 0);
    const int64_t top = std::max<int64_t>(r.y, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, height);
    if (right <= left || bottom <= top)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top) };
}

// Straight colour from premultiplied: min(255, c × 255 / A), all three 0 when A is 0.
void copyUnpremultiplied(uint8_t* to, const uint8_t* from, int32_t numPixels)
{
    for (int32_t i = 0; i < numPixels; ++i, to += 4, from += 4)
    {
        const uint32_t alpha = from[3];
        // Example: red 64 at alpha 128 gives 64 × 255 / 128 = 127. The min keeps a channel larger
        // than its alpha (200 over alpha 100 gives 510) within a byte.
        for (int c = 0; c < 3; ++c)
            to[c] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, from[c] * 255u / alpha));
        to[3] = static_cast<uint8_t>(alpha);
    }
}
} // namespace

OpenGLTexture::OpenGLTexture(OpenGLContext* newContext, int32_t newWidth, int32_t newHeight, uint32_t newFlags,
                             bool newUsePixelBuffer)
    : Texture(newContext, newWidth, newHeight, newFlags), context(newContext), usePixelBuffer(newUsePixelBuffer ? 1 : 0)
{
    if (context == nullptr)
        return;
    // The size is checked before any GL call; a rejected size leaves textureName 0, so isUsable
    // stays false.
    if (width < 1 || height < 1 || width > context->getMaxTextureSize() || height > context->getMaxTextureSize())
    {
        char line[96];
        std::snprintf(line, sizeof(line), "OpenGL: no texture of %d x %d", static_cast<int>(width),
                      static_cast<int>(height));
        logMessage(line);
        return;
    }
    const ScopedCurrentGLContext current(context->getNative());
    if (!current.isActive())
        return;
    const GLFunctions& gl = context->getFunctions();
    // The client block is allocated before any GL name exists, so running out of memory leaves
    // nothing to delete; nothrow new yields null instead of throwing.
    if (usePixelBuffer == 0)
    {
        clientBlock.reset(new (std::nothrow) uint8_t[blockBytes(width, height)]);
        if (clientBlock == nullptr)
        {
            logMessage("OpenGL: no memory for a texture's pixels");
            return;
        }
    }
    // Drains errors left by earlier calls, so the single glGetError after creation reports only
    // this sequence.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    textureName = name;
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (usePixelBuffer != 0)
    {
        GLuint buffer = 0;
        gl.genBuffers(1, &buffer);
        bufferName = buffer;
    }
    // No unpack buffer is bound yet, so the null data means uninitialised storage; with the buffer
    // bound it would be read as offset 0 into it, which is why the buffer is bound only
    // afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (usePixelBuffer != 0)
    {
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName);
        // The buffer holds the whole picture, so the offset of any clipped rectangle lies inside
        // it.
        gl.bufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(blockBytes(width, height)), nullptr,
                      GL_STREAM_DRAW);
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    const GLenum error = glGetError();
    // releaseResources deletes whatever was made and clears the context, so every later call
    // returns early.
    if (error != GL_NO_ERROR)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "OpenGL: making a texture of %d x %d failed (error 0x%x)",
                      static_cast<int>(width), static_cast<int>(height), static_cast<unsigned>(error));
        logMessage(line);
        releaseResources();
    }
}

OpenGLTexture::~OpenGLTexture()
{
    release();
}

void OpenGLTexture::releaseResources()
{
    if (context == nullptr)
        return;
    {
        const ScopedCurrentGLContext current(context->getNative());
        if (current.isActive())
        {
            // A non-null staging pointer on the buffer path means the buffer is still mapped (a
            // lock without an unlock); it is unmapped before deletion.
            if (staging != nullptr && usePixelBuffer != 0)
            {
                context->getFunctions().bindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName);
                context->getFunctions().unmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                context->getFunctions().bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            }
            if (textureName != 0)
            {
                const GLuint name = textureName;
                glDeleteTextures(1, &name);
            }
            if (bufferName != 0)
            {
                const GLuint buffer = bufferName;
                context->getFunctions().deleteBuffers(1, &buffer);
            }
        }
    }
    // These are cleared even when the context could not be made current, so later calls see a
    // released texture; a second call returns at the null test.
    textureName = 0;
    bufferName = 0;
    staging = nullptr;
    clientBlock.reset();
    context = nullptr;
}

uint8_t* OpenGLTexture::lockPixels(int32_t& strideOut)
{
    // The stride is set even on failure; it is always one full texture row.
    strideOut = width * 4;
    if (context == nullptr || released != 0 || textureName == 0)
        return nullptr;
    // The client path needs no GL call: the block itself is the staging area.
    if (usePixelBuffer == 0)
    {
        staging = clientBlock.get();
        return staging;
    }
    const ScopedCurrentGLContext current(context->getNative());
    if (!current.isActive())
        return nullptr;
    const GLFunctions& gl = context->getFunctions();
    glBindTexture(GL_TEXTURE_2D, textureName);
    gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName);
    // The storage made with the texture is kept between frames: only the dirty rectangles are
    // written and sent, where new storage each time would cost an allocation of the whole
    // picture (and with a software rasteriser, clearing it). The previous frame's upload is
    // long done when the next frame maps the buffer.
    staging = static_cast<uint8_t*>(gl.mapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));
    if (staging == nullptr)
    {
        logMessage("OpenGL: mapping a texture's pixel buffer failed; the upload is skipped");
        // On a failed map both bindings are undone and null is returned, so the caller skips
        // unlockAndUpload.
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return staging;
}

void OpenGLTexture::unlockAndUpload(const Rectangle<int32_t>* rects, int32_t numRects)
{
    // Without a successful lock, staging is null and nothing is sent.
    if (context == nullptr || staging == nullptr)
        return;
    const ScopedCurrentGLContext current(context->getNative());
    if (!current.isActive())
        return;
    const GLFunctions& gl = context->getFunctions();
    glBindTexture(GL_TEXTURE_2D, textureName);
    // On the buffer path base stays null, and glTexSubImage2D then takes the byte offset as an
    // offset into the bound unpack buffer.
    const uint8_t* base = nullptr;
    if (usePixelBuffer != 0)
    {
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName);
        // A buffer whose contents were lost (GL_FALSE) is sent anyway; the next frame repaints.
        gl.unmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    else
    {
        base = staging;
    }
    // Cleared before sending, so a second unlock without a new lock does nothing.
    staging = nullptr;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    for (int32_t i = 0; i < numRects; ++i)
    {
        const Rectangle<int32_t> r = clipTo(rects[i], width, height);
        if (r.width == 0)
            continue;
        // Row length = width makes GL step a full texture row between lines. Example: width 800,
        // rectangle at (10, 20): offset (800 × 20 + 10) × 4 = 64040 bytes.
        const size_t offset = (static_cast<size_t>(width) * static_cast<size_t>(r.y) + static_cast<size_t>(r.x)) * 4;
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        base != nullptr ? static_cast<const void*>(base + offset) : reinterpret_cast<const void*>(offset));
    }
    // Restores the default row length, so later unpacks read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (usePixelBuffer != 0)
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void OpenGLTexture::clear()
{
    int32_t stride = 0;
    uint8_t* pixels = lockPixels(stride);
    if (pixels == nullptr)
        return;
    // The whole staging area is zeroed, which is transparent black in premultiplied form, and then
    // sent as one rectangle.
    std::memset(pixels, 0, blockBytes(width, height));
    const Rectangle<int32_t> whole { 0, 0, width, height };
    unlockAndUpload(&whole, 1);
}

void OpenGLTexture::upload(const Image& image, const Rectangle<int32_t>* rects, int32_t numRects, bool unpremultiply)
{
    if (context == nullptr || released != 0)
        return;
    // Stay on our context from lock to unlock, so the buffer is mapped only once.
    const ScopedCurrentGLContext current(context->getNative());
    if (!current.isActive())
        return;
    // Rectangles are cut to the overlap of the image and the texture, so neither is read or
    // written past its edge.
    const int32_t areaWidth = std::min(image.getWidth(), width);
    const int32_t areaHeight = std::min(image.getHeight(), height);
    int32_t stride = 0;
    uint8_t* pixels = lockPixels(stride);
    if (pixels == nullptr)
        return;
    // The rectangles actually copied are the ones handed to GL: an unclipped one would make
    // GL refuse it (buffer path) or read outside the block (client path).
    std::vector<Rectangle<int32_t>> copied;
    // The max with 0 keeps a negative count from becoming a huge size_t.
    copied.reserve(static_cast<size_t>(std::max(numRects, 0)));
    for (int32_t i = 0; i < numRects; ++i)
    {
        const Rectangle<int32_t> r = clipTo(rects[i], areaWidth, areaHeight);
        if (r.width == 0)
            continue;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
        {
            // The stride from lockPixels is width × 4, so row y of the image lands on row y of the
            // texture.
            uint8_t* to = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(r.x) * 4;
            const uint8_t* from = image.getPixelPointer(r.x, y);
            if (unpremultiply)
                copyUnpremultiplied(to, from, r.width);
            else
                std::memcpy(to, from, static_cast<size_t>(r.width) * 4);
        }
        copied.push_back(r);
    }
    // Only the clipped, non-empty rectangles are sent; with none, the call still unmaps the buffer
    // and clears staging.
    unlockAndUpload(copied.data(), static_cast<int32_t>(copied.size()));
}

void OpenGLTexture::draw(const double source[4], const double corners[8], float alpha)
{
    if (context == nullptr || released != 0 || width == 0 || height == 0)
        return;
    const ScopedCurrentGLContext current(context->getNative());
    if (!current.isActive())
        return;
    // Texel coordinates become normalised ones. Example: source {0, 0, 64, 32} on a 128 × 64
    // texture gives s 0..0.5 and t 0..0.5.
    const double s0 = source[0] / width;
    const double t0 = source[1] / height;
    const double s1 = (source[0] + source[2]) / width;
    const double t1 = (source[1] + source[3]) / height;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glBegin(GL_QUADS);
    // Corner pairs 0, 2, 4 and 6 receive (s0, t0), (s1, t0), (s1, t1) and (s0, t1), emitted from
    // the last pair to the first.
    glTexCoord2d(s0, t1);
    glVertex2d(corners[6], corners[7]);
    glTexCoord2d(s1, t1);
    glVertex2d(corners[4], corners[5]);
    glTexCoord2d(s1, t0);
    glVertex2d(corners[2], corners[3]);
    glTexCoord2d(s0, t0);
    glVertex2d(corners[0], corners[1]);
    glEnd();
    // Texturing is switched off again, so later untextured drawing is not affected.
    glDisable(GL_TEXTURE_2D);
}
} // namespace d1framework
