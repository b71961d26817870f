#include "effect/editor/MissingPicturesFace.h"

#include "framework/foundation/Colour.h"
#include "framework/foundation/File.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/Utf8Iterator.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/PaintContext.h"

#include <algorithm>
#include <cmath>

using d1framework::String;

namespace
{
const d1framework::Colour faceColour(0xFF1E2228u);
const d1framework::Colour titleColour(0xFFF2F4F5u);
const d1framework::Colour textColour(0xFFD0D6DBu);

// Each line stands in a band this many times its height, so that lines never touch.
constexpr float lineSpacing = 1.5f;
// Between the title and the text, in text heights.
constexpr float titleGap = 0.5f;
const char* const ellipsis = "\xE2\x80\xA6";

/** A text split into its code points, each with its advance in a font. */
struct Letters
{
    Letters(const d1framework::Font& font, const std::string& newText) : text(newText)
    {
        d1framework::Utf8Iterator walker(text.c_str());
        for (const char* at = walker.getPosition(); walker.next() != 0; at = walker.getPosition())
        {
            starts.push_back(static_cast<size_t>(at - text.c_str()));
            advances.push_back(font.getStringWidth(at, 1));
        }
        starts.push_back(static_cast<size_t>(walker.getPreviousPosition() - text.c_str()));
    }

    size_t size() const { return advances.size(); }
    char byteAt(size_t letter) const { return text[starts[letter]]; }
    std::string between(size_t first, size_t end) const { return text.substr(starts[first], starts[end] - starts[first]); }

    std::string text;
    std::vector<size_t> starts; // byte offset of each letter, then of the end
    std::vector<float> advances;
};

/** The text in lines no wider than maxWidth in the font: broken at the last space (which
    goes) or after the last "/" (which stays at the line's end) that fits, else between two
    letters; a line holds one letter at least. Widths add up as the font's string width does. */
std::vector<std::string> breakIntoLines(const d1framework::Font& font, const std::string& text, float maxWidth)
{
    const Letters letters(font, text);
    std::vector<std::string> lines;
    size_t first = 0;
    const size_t numLetters = letters.size();
    while (first < numLetters)
    {
        while (first < numLetters && letters.byteAt(first) == ' ')
            ++first;
        if (first == numLetters)
            break;
        // A natural break is taken where it leaves the line at least half full: a long name
        // rather fills its lines than leaves a word alone on one.
        const float halfFull = maxWidth / 2.0f;
        float width = 0.0f;
        size_t naturalEnd = 0; // a line may end before this letter, 0 for nowhere
        size_t naturalNext = 0; // where the next line then starts
        size_t end = first;
        for (; end < numLetters; ++end)
        {
            if (end > first && width + letters.advances[end] > maxWidth)
                break;
            if (letters.byteAt(end) == ' ' && end > first && width >= halfFull)
                naturalEnd = end, naturalNext = end + 1;
            width += letters.advances[end];
            if (letters.byteAt(end) == '/' && width >= halfFull)
                naturalEnd = end + 1, naturalNext = end + 1;
        }
        size_t next = end;
        if (end < numLetters && letters.byteAt(end) != ' ' && naturalEnd > first)
            end = naturalEnd, next = naturalNext;
        std::string line = letters.between(first, end);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
        first = next;
    }
    return lines;
}

/** The text with the middle left out for an ellipsis, keeping as much of its start and end
    as still breaks into maxLines lines. */
std::vector<std::string> shortenIntoLines(const d1framework::Font& font, const std::string& text, float maxWidth,
                                          size_t maxLines)
{
    const Letters letters(font, text);
    const auto keeping = [&](size_t kept) {
        const size_t head = (kept + 1) / 2;
        return letters.between(0, head) + ellipsis + letters.between(letters.size() - kept / 2, letters.size());
    };
    // The most letters kept that still fit, by halving the range.
    size_t fits = 0;
    size_t tooMany = letters.size();
    while (tooMany - fits > 1)
    {
        const size_t middle = fits + (tooMany - fits) / 2;
        if (breakIntoLines(font, keeping(middle), maxWidth).size() <= maxLines)
            fits = middle;
        else
            tooMany = middle;
    }
    return breakIntoLines(font, keeping(fits), maxWidth);
}
} // namespace

std::vector<String> MissingPicturesFace::describe(const std::vector<PictureFault>& faults, bool everyPictureMissing)
{
    if (d1framework::isBundleStandIn())
    {
        // A copy of the executable on its own, under whatever name it was given.
        const String name = d1framework::File(d1framework::getOwnExecutablePath()).getFileName(false);
        return { String("Wavendrift: its pictures are missing"),
                 String("Install the plug-in as the whole Wavendrift.vst folder,"),
                 String("not ") + (name.isEmpty() ? String("its .so file") : name).toUTF8()
                     + " alone: that folder holds its pictures." };
    }
    const String resources = d1framework::getSpecialLocation(d1framework::bundleResourcesFolder);
    const String install("Install the whole Wavendrift.vst folder again.");
    // A bundle, found or imposed, whose pictures were taken out of it.
    if (everyPictureMissing)
        return { String("Wavendrift: its pictures are missing"),
                 String("They are missing from its bundle's Resources folder,"), resources, install };
    std::string missing;
    std::string damaged;
    for (const PictureFault& fault : faults)
    {
        std::string& list = fault.damaged ? damaged : missing;
        list += (list.empty() ? "" : ", ") + std::string(fault.name.toUTF8());
    }
    const char* const kinds = missing.empty() ? "damaged" : damaged.empty() ? "missing" : "missing or damaged";
    std::vector<String> said { String((std::string("Wavendrift: some of its pictures are ") + kinds).c_str()),
                               String("In its bundle's Resources folder,"), resources };
    if (!missing.empty())
        said.emplace_back(("Missing: " + missing).c_str());
    if (!damaged.empty())
        said.emplace_back(("Damaged: " + damaged).c_str());
    said.push_back(install);
    return said;
}

std::vector<MissingPicturesFace::Line> MissingPicturesFace::layout(d1framework::PaintContext& context,
                                                                   d1framework::Size<int32_t> area,
                                                                   const std::vector<String>& paragraphs,
                                                                   int32_t shownWidth)
{
    // The heights on screen are the design's scaled by the shown width: a small editor
    // sets its text larger in the design's pixels so that it stays readable.
    const double scale = shownWidth > 0 && area.width > 0 ? std::min(1.0, static_cast<double>(shownWidth) / area.width)
                                                          : 1.0;
    const auto smallest = static_cast<float>(std::ceil(minShownHeight / scale));
    const float shownTitle = std::max(titleHeight, smallest);
    const float shownText = std::max(textHeight, smallest);
    const auto heightOf = [&](size_t paragraph) { return paragraph == 0 ? shownTitle : shownText; };
    const auto stepOf = [&](size_t paragraph) { return static_cast<int32_t>(std::lround(heightOf(paragraph) * lineSpacing)); };
    const auto maxWidth = static_cast<float>(area.width - 2 * sideMargin);

    std::vector<std::vector<std::string>> lines(paragraphs.size());
    for (size_t p = 0; p < paragraphs.size(); ++p)
    {
        context.setFontHeight(heightOf(p));
        lines[p] = breakIntoLines(context.getFont(), paragraphs[p].toUTF8(), maxWidth);
    }
    const auto totalHeight = [&] {
        int32_t total = paragraphs.size() > 1 ? static_cast<int32_t>(std::lround(shownText * titleGap)) : 0;
        for (size_t p = 0; p < lines.size(); ++p)
            total += static_cast<int32_t>(lines[p].size()) * stepOf(p);
        return total;
    };
    // Too many lines for the face: the paragraph with the most (a long name) gives one up at
    // a time, losing its middle.
    while (totalHeight() > area.height - 2 * topMargin)
    {
        size_t longest = 0;
        for (size_t p = 1; p < lines.size(); ++p)
            if (lines[p].size() > 1 && (longest == 0 || lines[p].size() > lines[longest].size()))
                longest = p;
        if (longest == 0)
            break;
        context.setFontHeight(heightOf(longest));
        lines[longest] = shortenIntoLines(context.getFont(), paragraphs[longest].toUTF8(), maxWidth,
                                          lines[longest].size() - 1);
    }

    std::vector<Line> laidOut;
    int32_t top = std::max(topMargin, (area.height - totalHeight()) / 2);
    for (size_t p = 0; p < lines.size(); ++p)
    {
        if (p == 1)
            top += static_cast<int32_t>(std::lround(shownText * titleGap));
        for (const std::string& line : lines[p])
        {
            laidOut.push_back({ String(line.c_str()), static_cast<int32_t>(p), heightOf(p), top, top + stepOf(p) });
            top += stepOf(p);
        }
    }
    return laidOut;
}

void MissingPicturesFace::paint(d1framework::PaintContext& context, d1framework::Size<int32_t> area,
                                const std::vector<String>& paragraphs, int32_t shownWidth)
{
    context.fillRect({ 0, 0, area.width, area.height }, faceColour, false);
    for (const Line& line : layout(context, area, paragraphs, shownWidth))
    {
        context.setFontHeight(line.height);
        // Centred across the face and in the line's band.
        context.drawText({ 0, line.top, area.width, line.bottom - line.top }, line.text.toUTF8(),
                         line.paragraph == 0 ? titleColour : textColour, 2);
    }
}
