/*
 * Tests for loading factory presets: a text list of .aupreset file names in a bundle's resources
 * folder is read into preset records or, when the list is missing, made from the plug-in's
 * programs and written out. The fixture opens a stub effect with four programs, one of them
 * unnamed, beside a fresh temporary folder; writePreset saves the current program as a preset file
 * for lists to name. Tests of special files run the load in a guarded child process and read its
 * count back through a pipe, so a blocking open cannot hang the run.
 */
#include "tandemAU/FactoryPresets.h"

#include "tandemAU/AUPresetFile.h"
#include "tandemAU/PresetConverter.h"
#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemChild.h"
#include "tandemAU/TandemFiles.h"
#include "tandemAU/VSTPlugIn.h"

#include "PipeIO.h"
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

using namespace d1tandem;

namespace
{
// Returns the name of the preset at index as UTF-8 text of at most 255 bytes.
std::string nameOf(const FactoryPresets& presets, std::int32_t index)
{
    char text[256] = {};
    CFStringGetCString(static_cast<CFStringRef>(presets.getPreset(index).presetName), text, sizeof(text),
                       kCFStringEncodingUTF8);
    return text;
}

/** A resources folder of a temporary bundle, beside a stub effect with four programs. */
class FactoryPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so pattern becomes the new folder's path.
        char pattern[] = "/tmp/tandem-factory-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        resources.path = pattern;
        settings.numPrograms = 4;
        plugIn = stub.open(host, settings);
        // The empty third name marks the program a made-up list must skip, leaving three presets.
        const char* names[] = {"Soft", "Wide", "", "Deep"};
        for (std::int32_t i = 0; i < 4; ++i)
            stub.setProgramName(i, names[i]);
    }

    void TearDown() override
    {
        plugIn.reset();
        // Write permission is restored first because a test leaves the folder at mode 0555, where
        // rm could not delete its contents.
        std::system(("chmod -R u+w '" + resources.path + "'; rm -rf '" + resources.path + "'").c_str());
    }

    void writePreset(const std::string& fileName, const std::string& name)
    {
        PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
        // The caller owns the dictionary and releases it once it is serialized to XML.
        CFMutableDictionaryRef preset = converter.createAUPresetOfCurrentProgram(name);
        const std::vector<std::uint8_t> xml = propertiesToXML(preset);
        CFRelease(preset);
        std::ofstream(resources.path + "/" + fileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(xml.data()), static_cast<std::streamsize>(xml.size()));
    }

    void load(FactoryPresets& presets, const std::string& list)
    {
        // The list is handed over as raw bytes; the preset files it names are looked up in
        // resources.
        presets.load(reinterpret_cast<const std::uint8_t*>(list.data()), list.size(), resources);
    }

    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    tandemtest::RecordingHost host;
    stubeffect::Settings settings;
    std::unique_ptr<VSTPlugIn> plugIn;
    d1platform::FileRef resources;
};

TEST_F(FactoryPresetsTest, ListLinesWithCommentsBlanksSpacesAndAnyLineEnd)
{
    writePreset("One.aupreset", "One");
    writePreset("Two.aupreset", "Two");
    // One list with CR, LF and CRLF line ends: a semicolon line is a comment, blank lines are
    // skipped, leading spaces are dropped and the last line may have no end.
    const char* lists[] = {
        "; factory presets\r\r  One.aupreset\r",
        "; factory presets\n\n  One.aupreset\nTwo.aupreset",
        "; factory presets\r\n\r\n  One.aupreset\r\nTwo.aupreset\r\n",
    };
    for (const char* list : lists)
    {
        FactoryPresets presets;
        load(presets, list);
        ASSERT_GE(presets.getCount(), 1) << list;
        EXPECT_EQ(presets.getPreset(0).presetNumber, 0);
        EXPECT_EQ(nameOf(presets, 0), "One");
        EXPECT_GT(CFDataGetLength(presets.getData(0)), 0);
        // The CFArray given to the host holds pointers to the preset records themselves, so its
        // first entry is the address of preset 0.
        EXPECT_EQ(CFArrayGetCount(presets.getArray()), presets.getCount());
        EXPECT_EQ(CFArrayGetValueAtIndex(presets.getArray(), 0), &presets.getPreset(0));
    }
}

TEST_F(FactoryPresetsTest, AtMost128AreLoadedAndAFailureKeepsThoseBefore)
{
    writePreset("P.aupreset", "P");
    std::string list;
    // 130 entries of one file: the load stops at the cap, maxPresets.
    for (int i = 0; i < 130; ++i)
        list += "P.aupreset\r";
    FactoryPresets many;
    load(many, list);
    EXPECT_EQ(many.getCount(), FactoryPresets::maxPresets);

    std::ofstream(resources.path + "/Text.aupreset") << "not a property list";
    std::ofstream(resources.path + "/Array.aupreset") << "<plist version=\"1.0\"><array/></plist>";
    // A missing file, a text that is not a property list, a property list that is not a dictionary
    // and a name reaching outside the folder each stop the load there; the P line after it is
    // never read, so the count stays 1.
    for (const char* bad : {"Missing.aupreset", "Text.aupreset", "Array.aupreset", "../P.aupreset"})
    {
        FactoryPresets presets;
        load(presets, std::string("P.aupreset\r") + bad + "\rP.aupreset\r");
        EXPECT_EQ(presets.getCount(), 1) << bad;
    }
}

/** The count of presets work() leaves in the child, run by runTandemChild; fails the test
    when the child fails or does not end within its guard. */
template <typename Work>
std::int32_t countInChild(Work work, std::string& log)
{
    // The child writes the four-byte count to the pipe; any other output length leaves -1, which
    // no test expects.
    const d1test::GuardedChild child = tandemtest::runTandemChild([&](int fd) {
        const std::int32_t count = work();
        return d1test::writeAll(fd, &count, sizeof count);
    });
    log = child.errors;
    EXPECT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the call did not end within a minute")
                                   << ": " << child.errors;
    std::int32_t count = -1;
    if (child.output.size() == sizeof count)
        std::memcpy(&count, child.output.data(), sizeof count);
    return count;
}

TEST_F(FactoryPresetsTest, AListedFileThatIsNotARegularFileIsRefusedAtOnceAndNamed)
{
    // As for a missing one: the presets before it stay. Each in a child ended by a one-minute
    // guard: a reader waiting for the pipe's writer would wait for good.
    writePreset("P.aupreset", "P");
    const std::string odd = resources.path + "/Odd.aupreset";
    // For each kind of non-regular file refusedFiles makes, sized against the preset file limit,
    // the load must refuse it at once, name its path in the log and keep only the preset listed
    // before it.
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(maxAUPresetFileBytes))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(odd));
        std::string log;
        const std::int32_t count = countInChild(
            [&] {
                FactoryPresets presets;
                load(presets, "P.aupreset\rOdd.aupreset\rP.aupreset\r");
                return presets.getCount();
            },
            log);
        EXPECT_EQ(count, 1);
        EXPECT_NE(log.find(odd), std::string::npos) << log;
    }
}

TEST_F(FactoryPresetsTest, AListThatIsNotARegularFileIsRefusedAtOnceAndThePresetsMadeInMemory)
{
    // As for a missing list, the presets are made from the programs, but nothing is written:
    // what stands there is left as it is.
    const std::string list = resources.path + "/TDFactoryPresets.txt";
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(maxTextFileBytes))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(list));
        // symlink_status reads the entry itself, not what a link points to, so comparing it
        // afterwards shows the entry was neither replaced nor removed.
        const std::filesystem::file_type before = std::filesystem::symlink_status(list).type();
        std::string log;
        const std::int32_t count = countInChild(
            [&] {
                PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
                FactoryPresets presets;
                presets.setup(resources, converter, false);
                return presets.getCount();
            },
            log);
        // Three, because the unnamed program is left out; no preset file is written, as the
        // missing Soft.aupreset shows.
        EXPECT_EQ(count, 3);
        EXPECT_NE(log.find(list), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::symlink_status(list).type(), before);
        EXPECT_FALSE(std::filesystem::exists(resources.path + "/Soft.aupreset"));
    }
}

TEST_F(FactoryPresetsTest, AMissingListIsMadeFromTheProgramsOnce)
{
    PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
    // Program 3 is selected first so the test can see that setup puts it back after stepping
    // through the programs to save them.
    plugIn->setCurrentProgram(3);
    FactoryPresets presets;
    presets.setup(resources, converter, false);
    ASSERT_EQ(presets.getCount(), 3);
    EXPECT_EQ(nameOf(presets, 0), "Soft");
    EXPECT_EQ(nameOf(presets, 2), "Deep");
    EXPECT_EQ(plugIn->getCurrentProgram(), 3);
    std::ifstream in(resources.path + "/TDFactoryPresets.txt", std::ios::binary);
    std::stringstream list;
    list << in.rdbuf();
    // One file per named program in program order, each line ended by CR; the unnamed program gets
    // no line.
    EXPECT_EQ(list.str(), "Soft.aupreset\rWide.aupreset\rDeep.aupreset\r");

    // An edited list is read as it is.
    std::ofstream(resources.path + "/TDFactoryPresets.txt") << "Deep.aupreset\n";
    FactoryPresets again;
    again.setup(resources, converter, false);
    ASSERT_EQ(again.getCount(), 1);
    EXPECT_EQ(nameOf(again, 0), "Deep");
}

// An effect without programs opens as an AU all the same: its list is made, empty.
TEST(FactoryPresetsOfAnEffectWithoutPrograms, AreAnEmptyList)
{
    tandemtest::StubBundle stub{D1_STUB_EFFECT_PATH};
    tandemtest::RecordingHost host;
    stubeffect::Settings settings;
    settings.numPrograms = 0;
    const std::unique_ptr<VSTPlugIn> plugIn = stub.open(host, settings);
    char pattern[] = "/tmp/tandem-factory-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    d1platform::FileRef resources;
    resources.path = pattern;
    PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
    FactoryPresets presets;
    EXPECT_NO_THROW(presets.setup(resources, converter, false));
    EXPECT_EQ(presets.getCount(), 0);
    // The list file exists and is empty: good() shows it opened and peek() meets end of file at
    // once.
    std::ifstream list(resources.path + "/TDFactoryPresets.txt", std::ios::binary);
    EXPECT_TRUE(list.good());
    EXPECT_EQ(list.peek(), std::ifstream::traits_type::eof());
    // This test has no fixture, so it removes its own folder.
    std::system(("rm -rf '" + resources.path + "'").c_str());
}

TEST_F(FactoryPresetsTest, WholeBankFactoryPreset)
{
    // With the whole-bank flag on both the converter and setup, a single preset named Default is
    // made, its data starting with the four-byte tag checked below, and saved as
    // FactoryPreset.aupreset.
    PresetConverter converter(*plugIn, tandemtest::componentDescription, true);
    FactoryPresets presets;
    presets.setup(resources, converter, true);
    ASSERT_EQ(presets.getCount(), 1);
    EXPECT_EQ(nameOf(presets, 0), "Default");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(presets.getData(0))), 4), "CcnK");
    EXPECT_EQ(::access((resources.path + "/FactoryPreset.aupreset").c_str(), F_OK), 0);
}

TEST_F(FactoryPresetsTest, AReadOnlyBundleKeepsItsFactoryPresetsInMemory)
{
    // Mode 0555 removes write permission; the fixture's TearDown gives it back before deleting.
    ASSERT_EQ(::chmod(resources.path.c_str(), 0555), 0);
    // With rights that ignore file modes, /proc stands in: nothing can be made there.
    const d1platform::FileRef readOnly =
        ::access(resources.path.c_str(), W_OK) == 0 ? d1platform::FileRef{"/proc"} : resources;
    PresetConverter converter(*plugIn, tandemtest::componentDescription, false);
    FactoryPresets presets;
    presets.setup(readOnly, converter, false);
    // All three presets exist in memory although neither the list nor any preset file could be
    // written.
    ASSERT_EQ(presets.getCount(), 3);
    EXPECT_EQ(nameOf(presets, 1), "Wide");
    EXPECT_NE(::access((readOnly.path + "/TDFactoryPresets.txt").c_str(), F_OK), 0);
}
} // namespace
