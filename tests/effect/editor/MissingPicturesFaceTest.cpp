#include "effect/editor/MissingPicturesFace.h"

#include "effect/editor/EditorFixture.h"
#include "effect/editor/MyKnob.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/AdapterComponent.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/ToggleButton.h"
#include "picturegen/PngFile.h"

#include "TextBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace editortest
{
namespace
{
/** The height on screen, in pixels, of a line of text one reads without effort: the ink of a
    line from its capitals' tops to its descenders' feet. */
constexpr int legibleHeight = 9;

/** The face painted with these lines at the size the editor lays it out at, shown at that size. */
Image faceSaying(const std::vector<std::string>& lines)
{
    std::vector<String> text;
    for (const std::string& line : lines)
        text.emplace_back(line.c_str());
    Image face(MainComponent::designWidth, MainComponent::designHeight);
    d1framework::PaintContext context(face);
    MissingPicturesFace::paint(context, face.getSize(), text, face.getWidth());
    return face;
}

/** The first pixel where two pictures of one size differ, as "(x, y)"; empty when none does. */
std::string firstDifference(const Image& a, const Image& b)
{
    if (a.getSize() != b.getSize())
        return "their sizes";
    for (int32_t y = 0; y < a.getHeight(); ++y)
        for (int32_t x = 0; x < a.getWidth(); ++x)
            if (*reinterpret_cast<const uint32_t*>(a.getPixelPointer(x, y))
                != *reinterpret_cast<const uint32_t*>(b.getPixelPointer(x, y)))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

// Without its pictures the face says which of two things happened, in the words of that case:
// a copy of the executable alone (this test program, which no bundle holds) is named by its own
// file name; a bundle whose pictures are gone is named by its Resources folder.
TEST_F(EditorTest, WithoutItsPicturesTheFaceSaysWhetherItIsACopyAloneOrABundleWithoutThem)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string bundle = dataFolder + "/Gone.vst";
    const struct
    {
        const char* what;
        std::string imposedBundle; // empty: none, the program stands alone
        std::vector<std::string> says;
    } cases[] = {
        { "a copy of the executable alone", "",
          { "Wavendrift: its pictures are missing", "Install the plug-in as the whole Wavendrift.vst folder,",
            "not " + program + " alone: that folder holds its pictures." } },
        { "a bundle without its pictures", bundle,
          { "Wavendrift: its pictures are missing", "They are missing from its bundle's Resources folder,",
            bundle + "/Contents/Resources", "Install the whole Wavendrift.vst folder again." } },
    };
    // At its full size the face is shown pixel for pixel.
    writeSizeFile(sizeBytes(MainComponent::designWidth, MainComponent::designHeight));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        d1framework::setBundlePathOverride(String(c.imposedBundle.c_str()));
        ASSERT_EQ(d1framework::isBundleStandIn(), c.imposedBundle.empty());
        openEditor();
        ASSERT_TRUE(MainComponent::getBackground().isNull());
        frame();
        EXPECT_EQ(firstDifference(picture, faceSaying(c.says)), "") << "the face differs at that pixel";
        closeEditor();
    }
}


// Resized (by its corner, or by the host), the plain face sets its text again for the new size:
// it shows as a face opened at that size does.
TEST_F(EditorTest, ThePlainFaceSetsItsTextAgainWhenTheEditorIsResized)
{
    d1framework::setBundlePathOverride(String((dataFolder + "/Gone.vst").c_str()));
    writeSizeFile(sizeBytes(300, 166));
    openEditor();
    frame();
    const Image opened = picture;
    writeSizeFile(sizeBytes(900, 500));
    openEditor();
    frame();
    container->setSize({ 300, 166 });
    frame();
    frame();
    EXPECT_EQ(firstDifference(picture, opened), "") << "the resized face differs at that pixel";
}

/** What a test does to one of the bundle's pictures. */
enum class Damage
{
    removed,
    cutShort, // its second half cut off, end chunk and all
    cutInTheMiddle, // a piece cut out of its pixel data: its header and end chunk stay whole
    framesNotSquare // a knob filmstrip cut short by whole rows, rewritten as a good PNG
};

/** The bundle's pictures copied into a bundle of the test's own at bundlePath, and the
    damage done to some of them. */
void copyPicturesDamaging(const std::string& bundlePath, const std::vector<std::pair<std::string, Damage>>& damages)
{
    const std::filesystem::path resources = std::filesystem::path(bundlePath) / "Contents" / "Resources";
    std::filesystem::create_directories(resources);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(D1_BUNDLE_PATH) / "Contents"
                                                                 / "Resources"))
        if (entry.path().extension() == ".png")
            std::filesystem::copy_file(entry.path(), resources / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    for (const auto& [name, damage] : damages)
    {
        const std::filesystem::path path = resources / name;
        const auto size = std::filesystem::file_size(path);
        switch (damage)
        {
            case Damage::removed: std::filesystem::remove(path); break;
            case Damage::cutShort: std::filesystem::resize_file(path, size / 2); break;
            case Damage::cutInTheMiddle:
            {
                std::ifstream in(path, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                bytes.erase(bytes.size() / 2, 4096);
                std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
                break;
            }
            case Damage::framesNotSquare:
            {
                picturegen::RgbaPicture strip;
                std::string error;
                ASSERT_TRUE(picturegen::readPng(path.string(), strip, error)) << error;
                strip.height -= 1000;
                strip.pixels.resize(static_cast<size_t>(strip.width) * static_cast<size_t>(strip.height) * 4);
                ASSERT_TRUE(picturegen::writePng(path.string(), strip, error)) << error;
                break;
            }
        }
    }
}

/** The lines of a log. */
std::vector<std::string> logLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Any picture the editor needs that is missing or damaged (unreadable, cut short, or a knob
// filmstrip whose frames are not square) gives the plain face, as when all are missing, with no
// control on it; the face and one log line, said once in the process, name each such file and
// say which it is. The resize corner's cursor picture alone does not take the editor away: the
// corner shows a standard cursor, and the line says so.
TEST_F(EditorTest, APictureMissingOrDamagedShowsThePlainFaceNamingIt)
{
    const std::string bundle = dataFolder + "/Copied.vst";
    const std::string resources = bundle + "/Contents/Resources";
    const std::string install = "Install the whole Wavendrift.vst folder again.";
    const std::string where = "In its bundle's Resources folder,";
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, Damage>> damages;
        std::vector<std::string> faceSays; // empty: the pictures are shown
        std::vector<std::string> lineSays;
        bool modeOnFirst = false; // the Spindlewarp background shown before the face is looked at
    } cases[] = {
        { "the knob filmstrip missing",
          { { "knobAnim.png", Damage::removed } },
          { "Wavendrift: some of its pictures are missing", where, resources, "Missing: knobAnim.png", install },
          { "knobAnim.png missing" } },
        { "the background cut short",
          { { "background.png", Damage::cutShort } },
          { "Wavendrift: some of its pictures are damaged", where, resources, "Damaged: background.png", install },
          { "background.png damaged (PNG data refused: the end chunk is missing)" } },
        { "the Spindlewarp background cut short",
          { { "background2.png", Damage::cutShort } },
          { "Wavendrift: some of its pictures are damaged", where, resources, "Damaged: background2.png", install },
          { "background2.png damaged (" } },
        { "a switch face missing, the other cut short",
          { { "switchON.png", Damage::removed }, { "switchOFF.png", Damage::cutShort } },
          { "Wavendrift: some of its pictures are missing or damaged", where, resources, "Missing: switchON.png",
            "Damaged: switchOFF.png", install },
          { "switchON.png missing, switchOFF.png damaged (" } },
        { "the knob filmstrip's frames not square",
          { { "knobAnim.png", Damage::framesNotSquare } },
          { "Wavendrift: some of its pictures are damaged", where, resources, "Damaged: knobAnim.png", install },
          { "knobAnim.png damaged (140 x 17060 pixels make no 129 square frames)" } },
        { "the Spindlewarp background damaged where only decoding finds it",
          { { "background2.png", Damage::cutInTheMiddle } },
          { "Wavendrift: some of its pictures are damaged", where, resources, "Damaged: background2.png", install },
          { "background2.png damaged (" },
          true },
        { "the resize cursor missing", { { "diagonal-resize-cursor.png", Damage::removed } }, {},
          { "diagonal-resize-cursor.png missing (the resize corner shows a standard cursor)" } },
    };
    // At its full size the face is shown pixel for pixel.
    writeSizeFile(sizeBytes(MainComponent::designWidth, MainComponent::designHeight));
    d1framework::setBundlePathOverride(String(bundle.c_str()));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bundle);
        ASSERT_NO_FATAL_FAILURE(copyPicturesDamaging(bundle, c.damages));
        testing::internal::CaptureStderr();
        // Opened twice: the second opening says nothing more.
        for (int opening = 0; opening < 2; ++opening)
        {
            openEditor();
            frame();
            if (c.modeOnFirst)
            {
                ASSERT_FALSE(main().showsPlainFace());
                plugin.setParameter(MainComponent::modeParameter, 1.0f);
                frame();
                frame();
            }
            EXPECT_EQ(main().showsPlainFace(), !c.faceSays.empty());
            for (const int32_t id : MainComponent::knobIds)
                EXPECT_EQ(main().getKnob(id)->isVisible(), c.faceSays.empty()) << id;
            EXPECT_EQ(main().getModeSwitch()->isVisible(), c.faceSays.empty());
            if (!c.faceSays.empty())
            {
                EXPECT_EQ(firstDifference(picture, faceSaying(c.faceSays)), "") << "the face differs at that pixel";
            }
            else
            {
                move(1790, 990);
                EXPECT_EQ(main().getMouseCursor(), d1framework::Mouse::Cursor::fromResizeEdges(8));
                EXPECT_EQ(MainComponent::getKnobFilmstrip().getWidth(), 140);
            }
            if (c.modeOnFirst)
                plugin.setParameter(MainComponent::modeParameter, 0.0f);
            closeEditor();
        }
        const std::vector<std::string> said = logLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
        EXPECT_EQ(said.front().find("Wavendrift editor: pictures missing or damaged in " + resources + ": "), 0u)
            << said.front();
        for (const std::string& part : c.lineSays)
            EXPECT_NE(said.front().find(part), std::string::npos) << said.front();
        const std::string consequence
            = c.faceSays.empty() ? "(the resize corner shows a standard cursor)" : "(the editor says so on its face)";
        EXPECT_EQ(said.front().rfind(consequence), said.front().size() - consequence.size()) << said.front();
    }
}

/** How the face shows on screen at a size: drawn at the size it is laid out at and scaled
    to the shown size by the adapter the editor shows it through. */
class FaceShown final : public d1framework::Component
{
public:
    FaceShown(std::vector<String> newLines, int32_t newShownWidth) : lines(std::move(newLines)), shownWidth(newShownWidth)
    {
        setSize({ MainComponent::designWidth, MainComponent::designHeight });
    }
    void paint(d1framework::PaintContext& context) override
    {
        MissingPicturesFace::paint(context, getSize(), lines, shownWidth);
    }

private:
    std::vector<String> lines;
    int32_t shownWidth;
};

Image showFace(const std::vector<String>& lines, Size<int32_t> shown)
{
    d1framework::ComponentsContainer window(nullptr);
    auto* adapter = new d1framework::AdapterComponent();
    adapter->setComponent(new FaceShown(lines, shown.width));
    window.setRootComponent(adapter, true, true);
    window.setSize(shown);
    adapter->setSize(shown);
    Image picture(shown);
    window.updateTree();
    window.repaintAll();
    (void) window.paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), shown, picture.getStride(), true);
    return picture;
}

/** Whether the lines laid out for a paragraph say it: whole, broken over the lines, or with
    its middle left out for an ellipsis, keeping its start and its end. */
::testing::AssertionResult saysParagraph(const std::string& paragraph, const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines)
        joined += line;
    const auto withoutSpaces = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    const std::string ellipsis = "\u2026";
    const size_t cut = joined.find(ellipsis);
    if (cut == std::string::npos)
        return withoutSpaces(joined) == withoutSpaces(paragraph)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "\"" << joined << "\" is not \"" << paragraph << "\"";
    const std::string head = withoutSpaces(joined.substr(0, cut));
    const std::string tail = withoutSpaces(joined.substr(cut + ellipsis.size()));
    const std::string whole = withoutSpaces(paragraph);
    if (head.size() >= 8 && tail.size() >= 8 && whole.compare(0, head.size(), head) == 0
        && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << joined << "\" is not the start and end of \"" << paragraph << "\"";
}

// Long file and folder names stay legible at every size the editor takes, from 300 x 166 to its
// full size: every line is drawn whole inside the face, at least legibleHeight pixels high on
// screen; a name too long for a line goes on over more lines, or loses its middle to an
// ellipsis when the face has no room for them, never a letter of its start or end.
TEST(MissingPicturesFace, EveryLineIsLegibleAndWholeAtEverySize)
{
    // A path of 139 characters with spaces and letters beyond ASCII, and a file name of 240.
    const std::string folder = "/home/Zoë Müller/Musik/VST Plug-ins für Live/Ökosystem Wellen Chorus Effekte/Wavendrift "
                               "Übungsordner 2024/Wavendrift.vst/Contents/Resources";
    ASSERT_EQ(String(folder.c_str()).length(), 139);
    std::string name;
    while (String(name.c_str()).length() < 237)
        name += "Wavendrift-Kopie-fürs-Üben-";
    name = String(name.c_str()).substring(0, 237).toUTF8() + std::string(".so");
    ASSERT_EQ(String(name.c_str()).length(), 240);
    const struct
    {
        const char* what;
        std::vector<std::string> paragraphs;
    } cases[] = {
        { "a long folder path",
          { "Wavendrift: some of its pictures are missing or damaged", "In its bundle's Resources folder,", folder,
            "Missing: background2.png, knobAnim.png, switchON.png, switchOFF.png", "Damaged: background.png",
            "Install the whole Wavendrift.vst folder again." } },
        { "a long file name",
          { "Wavendrift: its pictures are missing", "Install the plug-in as the whole Wavendrift.vst folder,",
            "not " + name + " alone: that folder holds its pictures." } },
    };
    // The size file's sizes: the narrowest, the 780, half and full.
    const Size<int32_t> sizes[] = { { 300, 166 }, { 780, 433 }, { 900, 500 }, { 1800, 1000 } };
    d1framework::initialiseFramework();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<String> text;
        for (const std::string& paragraph : c.paragraphs)
            text.emplace_back(paragraph.c_str());
        for (const Size<int32_t> shown : sizes)
        {
            SCOPED_TRACE(std::to_string(shown.width) + " x " + std::to_string(shown.height));
            const Image scratch(16, 16);
            d1framework::PaintContext context(scratch);
            const std::vector<MissingPicturesFace::Line> laidOut = MissingPicturesFace::layout(
                context, { MainComponent::designWidth, MainComponent::designHeight }, text, shown.width);
            // Every paragraph is said, in order.
            size_t at = 0;
            for (size_t p = 0; p < c.paragraphs.size(); ++p)
            {
                std::vector<std::string> its;
                for (; at < laidOut.size() && laidOut[at].paragraph == static_cast<int32_t>(p); ++at)
                    its.emplace_back(laidOut[at].text.toUTF8());
                EXPECT_TRUE(saysParagraph(c.paragraphs[p], its)) << "paragraph " << p;
                // A path broken whole over lines is broken after a "/" or at a space.
                if (c.paragraphs[p] != folder || its.empty() || its.front().find("\u2026") != std::string::npos)
                    continue;
                size_t consumed = 0;
                for (size_t i = 0; i + 1 < its.size(); ++i)
                {
                    consumed = folder.find(its[i], consumed) + its[i].size();
                    EXPECT_TRUE(its[i].back() == '/' || folder[consumed] == ' ') << "broken after \"" << its[i] << "\"";
                }
            }
            EXPECT_EQ(at, laidOut.size());

            // On screen: each line whole in its band, of a legible height; no text elsewhere.
            const Image face = showFace(text, shown);
            std::vector<d1test::TextBand> bands;
            const double scale = static_cast<double>(shown.height) / MainComponent::designHeight;
            for (const MissingPicturesFace::Line& line : laidOut)
                bands.push_back({ static_cast<int>(std::floor(line.top * scale)),
                                  static_cast<int>(std::ceil(line.bottom * scale)), 0, shown.width });
            d1test::expectLegibleLines(
                shown.width, shown.height,
                [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(face.getPixelPointer(x, y)); }, bands,
                legibleHeight);
        }
    }
    d1framework::shutdownFramework();
}
} // namespace
} // namespace editortest
