/*
 * Tests how VST program (.fxp) and bank (.fxb) files in the user's preset folder are turned into
 * .aupreset files. Each fixture test opens a stub effect with four programs through VSTPlugIn. It
 * also points XDG_DATA_HOME at a fresh temporary folder, so the preset folder is made under it and
 * removed again in TearDown. convert() builds a PresetConverter over the open plug-in and runs
 * convertVSTPresets. The tests then compare the folder listing and the name and vstdata read back
 * from each written preset. The last test checks sanitisePresetName on its own.
 */
#include "tandemAU/PresetConverter.h"

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemChild.h"
#include "tandemAU/VSTPlugIn.h"

#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace d1tandem;

namespace
{
std::string readFile(const std::string& path)
{
    // Binary mode keeps every byte, so program and bank images can be compared exactly with what
    // was written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next line reads or converts it.
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path)
{
    // Also true for folders, so the bank tests can rely on it for the bank's output folder.
    return ::access(path.c_str(), F_OK) == 0;
}

std::string listOf(const std::string& folder)
{
    // LC_ALL=C makes ls sort by byte value, so dot-files come before capitals and capitals before
    // lower case, as in ".Hidden.fxp", "Broken.fxb", "notes.txt". -A lists hidden names without .
    // and .., one per line, so an empty or missing folder gives "".
    FILE* pipe = ::popen(("LC_ALL=C ls -A '" + folder + "' 2>/dev/null").c_str(), "r");
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    return text;
}

/** Whether a line of the log names the file and says it was refused. */
bool saysRefused(const std::string& log, const std::string& file)
{
    // Both the path and the word must be on the same line; a refusal logged without the path does
    // not count.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(file) != std::string::npos && line.find("refused") != std::string::npos)
            return true;
    return false;
}

/** "name" and "vstdata" of a preset file. */
std::pair<std::string, std::string> presetContents(const std::string& path)
{
    const std::string xml = readFile(path);
    // The XML is parsed as a property list, and getPresetContents reads the preset's data and name
    // out of it; a name longer than the 512-byte buffer would not be copied.
    CFPropertyListRef list = propertiesFromXML(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    CFDataRef data = nullptr;
    CFStringRef name = nullptr;
    getPresetContents(list, data, name);
    char text[512] = {};
    CFStringGetCString(name, text, sizeof(text), kCFStringEncodingUTF8);
    std::pair<std::string, std::string> result(
        text, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                          static_cast<size_t>(CFDataGetLength(data))));
    CFRelease(list);
    return result;
}

/** A stub effect with four programs, and a user audio folder in a temporary data home. */
class PresetConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is kept so TearDown can restore it, or unset the variable if there was
        // none.
        const char* previous = std::getenv("XDG_DATA_HOME");
        if (previous != nullptr)
            savedDataHome = previous;
        hadDataHome = previous != nullptr;
        char pattern[] = "/tmp/tandem-presets-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the new folder's path afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        presets = root + "/Audio/Presets/Larkmoor/Wavendrift";
        ASSERT_EQ(std::system(("mkdir -p '" + presets + "'").c_str()), 0);
        // This must be set before open, because open hands the settings to the stub's configure
        // call.
        settings.numPrograms = 4;
        plugIn = stub.open(host, settings);
    }

    void TearDown() override
    {
        // The plug-in is closed before the folder and environment go away.
        plugIn.reset();
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::system(("rm -rf '" + root + "'").c_str());
    }

    /** A bank of the stub's four programs with these names (the stub keeps its own names afterwards). */
    std::string bankNamed(const std::vector<std::string>& names)
    {
        // The stub's own names are saved and put back after the bank is made, so the FXB carries
        // the given names while the effect keeps its own. names needs at least four entries.
        std::vector<std::string> own;
        for (std::int32_t i = 0; i < 4; ++i)
        {
            own.push_back(stub.programName(i));
            stub.setProgramName(i, names[static_cast<size_t>(i)].c_str());
        }
        std::size_t size = 0;
        std::unique_ptr<std::uint8_t[]> bank(plugIn->createFXB(size));
        for (std::int32_t i = 0; i < 4; ++i)
            stub.setProgramName(i, own[static_cast<size_t>(i)].c_str());
        return std::string(reinterpret_cast<const char*>(bank.get()), size);
    }

    std::string programImage()
    {
        std::size_t size = 0;
        // An FXP image of the stub's current program.
        std::unique_ptr<std::uint8_t[]> program(plugIn->createFXP(size));
        return std::string(reinterpret_cast<const char*>(program.get()), size);
    }

    void convert(bool presetIsFXB = false)
    {
        // With presetIsFXB, a bank becomes a single preset holding the whole bank, as
        // WholeBanksAndCapitalExtensions shows.
        PresetConverter converter(*plugIn, tandemtest::componentDescription, presetIsFXB);
        converter.convertVSTPresets("Larkmoor: Wavendrift");
    }

    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    tandemtest::RecordingHost host;
    stubeffect::Settings settings;
    std::unique_ptr<VSTPlugIn> plugIn;
    std::string root;
    std::string presets;
    std::string savedDataHome;
    bool hadDataHome = false;
};

TEST_F(PresetConverterTest, AProgramFileBecomesOnePresetOnce)
{
    const std::string image = programImage();
    // The preset is named after the file's base name, "Warm", and its vstdata is the unchanged
    // program image.
    writeFile(presets + "/Warm.fxp", image);
    convert();
    ASSERT_TRUE(exists(presets + "/Warm.aupreset"));
    EXPECT_EQ(presetContents(presets + "/Warm.aupreset"), std::make_pair(std::string("Warm"), image));

    // A second run leaves both files as they are.
    writeFile(presets + "/Warm.aupreset", "kept");
    // An existing .aupreset is never overwritten, and the source .fxp is never altered.
    convert();
    EXPECT_EQ(readFile(presets + "/Warm.aupreset"), "kept");
    EXPECT_EQ(readFile(presets + "/Warm.fxp"), image);
}

TEST_F(PresetConverterTest, ABankBecomesOnePresetPerDistinctNamedProgramAndTheEffectKeepsItsState)
{
    // Programs 0 and 1 share the name "A" and program 2 has an empty name, so only "A" and "B"
    // become presets, in a folder named after the bank.
    writeFile(presets + "/Set.fxb", bankNamed({"A", "A", "", "B"}));
    // A value and a current program are set that differ from the stub's defaults, so the checks
    // after convert show that the state was restored.
    stub.setValue(1, 0, 0.75f);
    plugIn->setCurrentProgram(1);
    convert();
    EXPECT_EQ(listOf(presets + "/Set"), "A.aupreset\nB.aupreset\n");
    EXPECT_EQ(presetContents(presets + "/Set/B.aupreset").first, "B");
    // The effect's own programs are back: names, values and the current program.
    EXPECT_STRNE(stub.programName(0), "A");
    EXPECT_EQ(stub.value(1, 0), 0.75f);
    EXPECT_EQ(plugIn->getCurrentProgram(), 1);

    // Later runs skip the bank because its folder exists.
    ASSERT_EQ(std::remove((presets + "/Set/A.aupreset").c_str()), 0);
    convert();
    EXPECT_EQ(listOf(presets + "/Set"), "B.aupreset\n");
}

TEST_F(PresetConverterTest, DuplicateNamesAreSkippedWhereverTheyOccur)
{
    // " Lead " is trimmed to "Lead", so the later "Lead" and the second "Pad" are duplicates and
    // are skipped.
    writeFile(presets + "/Set.fxb", bankNamed({" Lead ", "Pad", "Lead", "Pad"}));
    convert();
    EXPECT_EQ(listOf(presets + "/Set"), "Lead.aupreset\nPad.aupreset\n");

    // The first program of a name is the one kept.
    const char* names[] = {"Lead", "Pad", " Lead", "Pad "};
    for (std::int32_t i = 0; i < 4; ++i)
        stub.setProgramName(i, names[i]);
    PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
    // Converts the programs now loaded in the effect, not a file; after trimming, program 0 is the
    // first "Lead" and program 1 the first "Pad".
    const auto made = converter.presetsOfLoadedPrograms();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].fileName, "Lead.aupreset");
    EXPECT_EQ(made[1].fileName, "Pad.aupreset");
}

TEST_F(PresetConverterTest, ProgramNamesCannotLeadOutOfThePresetFolder)
{
    // Slashes become dashes, a lone ".." sanitises to an empty name and is skipped, and the
    // control characters are dropped.
    writeFile(presets + "/Set.fxb", bankNamed({"../../Evil", "a/b", "Tab\tBell\x01", ".."}));
    convert();
    EXPECT_EQ(listOf(presets + "/Set"), "-.-Evil.aupreset\nTabBell.aupreset\na-b.aupreset\n");
    // Only the Wavendrift folder is under Larkmoor, so no name led upwards.
    EXPECT_EQ(listOf(root + "/Audio/Presets/Larkmoor"), "Wavendrift\n");
}

TEST_F(PresetConverterTest, WholeBanksAndCapitalExtensions)
{
    const std::string bank = bankNamed({"A", "B", "C", "D"});
    writeFile(presets + "/Set.FXB", bank);
    writeFile(presets + "/Warm.fxp", programImage());
    // With the bank flag, the .FXB with a capital extension still becomes one Set.aupreset, and
    // the listing shows that Warm.fxp was not converted in this mode.
    convert(true);
    EXPECT_EQ(listOf(presets), "Set.FXB\nSet.aupreset\nWarm.fxp\n");
    EXPECT_EQ(presetContents(presets + "/Set.aupreset"), std::make_pair(std::string("Set"), bank));
}

TEST_F(PresetConverterTest, APresetFileThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // Nothing is made for it, nothing is left behind, and the files beside it are converted.
    // In a child ended by a one-minute guard: a reader waiting for the pipe's writer would
    // wait for good.
    writeFile(presets + "/Warm.fxp", programImage());
    // One pass for each kind of non-regular file and for each extension; Warm.aupreset is deleted
    // first so each pass proves afresh that its neighbour is converted.
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(VSTPlugIn::maxImageSize))
        for (const char* name : { "Odd.fxp", "Odd.fxb" })
        {
            SCOPED_TRACE(refused.name + " " + name);
            ::unlink((presets + "/Warm.aupreset").c_str());
            const std::string odd = presets + "/" + name;
            ASSERT_TRUE(refused.make(odd));
            // The child's error output carries the refusal message that saysRefused looks for.
            const d1test::GuardedChild child = tandemtest::runTandemChild([&](int) {
                convert();
                return true;
            });
            ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "converting did not end within a minute")
                                           << ": " << child.errors;
            EXPECT_TRUE(saysRefused(child.errors, odd)) << child.errors;
            EXPECT_EQ(listOf(presets), std::string(name) + "\nWarm.aupreset\nWarm.fxp\n");
            // remove_all, because the odd entry may be a folder rather than a plain file.
            std::filesystem::remove_all(odd);
        }
}

TEST_F(PresetConverterTest, AFailedConversionLeavesNothingBehind)
{
    // An empty program, a bank that is only a header word, a hidden file and a file that is not a
    // preset all leave the listing unchanged.
    writeFile(presets + "/Empty.fxp", "");
    writeFile(presets + "/Broken.fxb", "FxBk but nothing else");
    writeFile(presets + "/.Hidden.fxp", programImage());
    writeFile(presets + "/notes.txt", "x");
    convert();
    EXPECT_EQ(listOf(presets), ".Hidden.fxp\nBroken.fxb\nEmpty.fxp\nnotes.txt\n");
}

TEST_F(PresetConverterTest, ALongNonAsciiNameIsShortenedOnACharacterBoundaryToFit)
{
    // The program file's name fits the file system's 255 bytes, the preset's longer
    // extension does not: the preset gets the longest whole-character name that fits.
    struct Case
    {
        const char* character; // UTF-8
        int repeat;
    };
    // Byte sizes per character are 2, 4 and 3. 125 two-byte characters are 250 bytes, so
    // "base.fxp" is 254 bytes and fits, but 250 plus the nine bytes of ".aupreset" is 259 and does
    // not.
    const Case cases[] = {{"\xC3\xA9", 125}, {"\xF0\x9F\x8E\xB5", 62}, {"\xE2\x82\xAC", 83}};
    const std::string image = programImage();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.character);
        std::string base;
        for (int i = 0; i < c.repeat; ++i)
            base += c.character;
        writeFile(presets + "/" + base + ".fxp", image);
        convert();
        const size_t characterBytes = std::strlen(c.character);
        // (255 - 9) / size * size gives 246 bytes for the 2- and 3-byte cases and 244 for the
        // 4-byte case, always a whole number of characters.
        std::string fitting = base.substr(0, (255 - std::strlen(".aupreset")) / characterBytes * characterBytes);
        ASSERT_TRUE(exists(presets + "/" + fitting + ".aupreset")) << listOf(presets);
        EXPECT_EQ(presetContents(presets + "/" + fitting + ".aupreset"), std::make_pair(fitting, image));
        ASSERT_EQ(std::remove((presets + "/" + base + ".fxp").c_str()), 0);
        ASSERT_EQ(std::remove((presets + "/" + fitting + ".aupreset").c_str()), 0);
    }
}

TEST(PresetNameTest, SanitisedNames)
{
    struct Case
    {
        std::string name;
        std::string expected;
    };
    // Leading and trailing spaces are trimmed, but inner ones are kept, as the 200-x, 30-space,
    // "y" case shows. Names longer than maxPresetBaseUnits are cut to that length.
    const Case cases[] = {
        {"Warm", "Warm"},
        {"  Warm  ", "Warm"},
        {"a/b\\c", "a-b-c"},
        {"..", ""},
        {"../x", "-x"},
        {"a..b", "a.b"},
        {".hidden", "hidden"},
        {"bell\x07\n", "bell"},
        {"", ""},
        {std::string(300, 'x'), std::string(maxPresetBaseUnits, 'x')},
        {std::string(200, 'x') + std::string(30, ' ') + "y", std::string(200, 'x') + std::string(30, ' ') + "y"},
        {"\x8Et\x8E", "\xC3\xA9t\xC3\xA9"}, // Mac Roman bytes become UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitisePresetName(c.name), c.expected) << c.name;
    // Cut at a whole character: 200 two-byte chars are 200 units.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xC3\xA9";
    // A two-byte character counts as one unit, so the cut keeps twice maxPresetBaseUnits bytes.
    EXPECT_EQ(sanitisePresetName(wide), wide.substr(0, 2 * maxPresetBaseUnits));
}
} // namespace
