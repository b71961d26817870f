#pragma once

#include <cstdint>

namespace d1framework
{
class FontFace;
class GlyphRecord;
class String;

/** A typeface at a size with its style values: a handle to a shared record that
    copies share; changing the height gives this handle a private record first.
    Glyphs come from the glyph cache of the face's library. The record's count is
    not atomic: fonts belong to the main thread. */
class Font
{
public:
    /** lcd: glyphs carry three coverage samples per pixel. subpixel: glyphs are
        positioned with sub-pixel precision. height: size in points at 96 dots per
        inch. styleA, styleB and extra are kept and compared, nothing more. The
        face is not owned and may be null (a font that draws nothing). */
    Font(FontFace* face, uint32_t lcd, uint8_t styleA, uint8_t styleB, uint8_t subpixel, double height, double extra);
    Font(const Font& other) noexcept;
    Font& operator=(const Font& other) noexcept;
    virtual ~Font();

    /** Same face, and equal height, lcd, subpixel, styleA, styleB and extra. */
    bool operator==(const Font& other) const noexcept;
    bool operator!=(const Font& other) const noexcept { return !operator==(other); }

    double getHeight() const noexcept;
    /** A height equal to the current one changes nothing; another one is stored
        in a private record, so copies of this font keep theirs. */
    void setHeight(double newHeight);

    bool isSubpixel() const noexcept;
    bool isLcd() const noexcept;
    uint8_t getStyleA() const noexcept;
    uint8_t getStyleB() const noexcept;
    double getExtra() const noexcept;
    FontFace* getFace() const noexcept;

    /** The cached glyph of a code point, rendered on first use; null when the font
        has no face, the face lacks the code point or FreeType fails. The cache
        owns the record; keep the pointer only for the current drawing. */
    GlyphRecord* getGlyph(uint32_t code) const;

    /** Sum of the advances (pixels) of the first maxChars code points of a UTF-8
        text; a negative count or a null text gives 0. Code points without a glyph
        add nothing; a malformed sequence ends the text. */
    float getStringWidth(const char* utf8, int maxChars) const;

    /** Number of leading code points whose advances add up to less than maxWidth;
        all of them when the text ends first. */
    int getNumCharsFitting(const String& text, double maxWidth) const;

private:
    class Internal;

    Internal* internal = nullptr;
};
} // namespace d1framework
