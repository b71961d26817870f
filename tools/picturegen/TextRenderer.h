#pragma once

#include "Canvas.h"

#include <string>

namespace picturegen
{
/** One FreeType face at one pixel size, drawing anti-aliased ASCII text
    onto a Canvas. Owned by the picture code that uses it; single-threaded. */
class TextRenderer
{
public:
    TextRenderer() = default;
    ~TextRenderer();

    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    /** False with a message when FreeType or the font file fails. */
    bool open(const std::string& fontPath, int pixelHeight, std::string& error);

    /** The advance width of text in pixels, with kerning and letterSpacing
        extra pixels after each character but the last. */
    float measure(const std::string& text, float letterSpacing = 0.0f) const;

    /** Draws text with its baseline at y, starting at x. */
    void draw(Canvas& canvas, const std::string& text, float x, float y, Colour colour,
        float letterSpacing = 0.0f) const;
    /** Draws text centred on x. */
    void drawCentred(Canvas& canvas, const std::string& text, float x, float y, Colour colour,
        float letterSpacing = 0.0f) const;

private:
    void* library = nullptr; // FT_Library
    void* face = nullptr;    // FT_Face
};
} // namespace picturegen
