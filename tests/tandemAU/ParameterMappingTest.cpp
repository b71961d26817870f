/*
 * Tests for parameter mapping, which reads tab-separated text, a header and then one seven-field
 * line per exposed parameter, into per-parameter info records and value-name lists, and writes a
 * default text from the plug-in's parameters. The first tests parse text directly; the chorus
 * fixture opens a real effect beside a temporary folder to test setup, which reads
 * TDParameters.txt there, writes the default when it is missing, and keeps the default in memory
 * when the file can be neither written nor read.
 */
#include "tandemAU/ParameterMapping.h"

#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemChild.h"
#include "tandemAU/TandemException.h"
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
#include <unistd.h>
#include <vector>

using namespace d1tandem;

namespace
{
// The header row the reader expects first and the writer puts first, ended by CR like every line
// the writer makes.
const std::string header = "vst param #\tname\tmin\tmax\tdisplay\tunit\tdefault\r";

// The mapping is sized for parameterCount parameters, eight by default, so only indices 0 to 7 can
// be mapped.
std::unique_ptr<ParameterMapping> parse(const std::string& text, std::int32_t parameterCount = 8)
{
    auto mapping = std::make_unique<ParameterMapping>(parameterCount);
    mapping->read(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return mapping;
}

std::vector<std::int32_t> mappedOf(const ParameterMapping& mapping)
{
    std::vector<std::int32_t> result;
    for (std::int32_t i = 0; i < mapping.getMappedCount(); ++i)
        result.push_back(mapping.getMappedParameter(i));
    return result;
}

// Takes the CFString as an untyped pointer, as info records and arrays hand it over, and gives an
// empty string for null.
std::string cfText(const void* string)
{
    char buffer[512] = {};
    if (string != nullptr)
        CFStringGetCString(static_cast<CFStringRef>(string), buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

TEST(ParameterMappingTest, AFileWithoutHeaderFailsAndAHeaderAloneMapsNothing)
{
    // Empty input has no header and throws EOFException; a first line holding only the first title
    // is still taken as the header.
    EXPECT_THROW(parse(""), EOFException);
    EXPECT_EQ(parse(header)->getMappedCount(), 0);
    EXPECT_EQ(parse("vst param #")->getMappedCount(), 0);
}

TEST(ParameterMappingTest, LinesMapInFileOrderWithCommentsAndAnyLineEnd)
{
    // Lines map in file order, skipping comment, blank and space-only lines. Rate's '=' display
    // gives a custom unit named by field 6; Depth, with '?', a '-' unit and a '+' after its index,
    // gets a generic unit, no unit name, and the value-strings and global meta flags.
    const auto mapping = parse(header + "5\tRate\t0\t10\t=\tHz\t2\n; a comment\r\n\n   \r2+\tDepth\t0\t1\t?\t-\t0.5\r\n");
    EXPECT_EQ(mappedOf(*mapping), (std::vector<std::int32_t>{5, 2}));
    const AudioUnitParameterInfo* rate = mapping->getInfo(5);
    EXPECT_STREQ(rate->name, "Rate");
    EXPECT_EQ(cfText(rate->unitName), "Hz");
    EXPECT_EQ(rate->unit, ParameterMapping::unitCustom);
    EXPECT_EQ(rate->flags, ParameterMapping::flagsMapped);
    EXPECT_EQ(rate->maxValue, 10.0f);
    EXPECT_EQ(rate->defaultValue, 2.0f);
    const AudioUnitParameterInfo* depth = mapping->getInfo(2);
    EXPECT_EQ(depth->unitName, nullptr);
    EXPECT_EQ(depth->unit, ParameterMapping::unitGeneric);
    EXPECT_EQ(depth->flags, ParameterMapping::flagsMapped | ParameterMapping::flagValuesHaveStrings
                                | ParameterMapping::flagGlobalMeta);
    // Unmapped parameters keep an all-zero record.
    EXPECT_EQ(mapping->getInfo(0)->flags, 0u);
    // Index 8 lies outside the eight parameters, so there is no record at all.
    EXPECT_EQ(mapping->getInfo(8), nullptr);
}

TEST(ParameterMappingTest, DisplayKinds)
{
    // 'b' makes a boolean parameter, a '|'-separated list an indexed one with one name per value,
    // and 'i' an indexed one with value strings.
    const auto mapping = parse(header + "0\tOn\t0\t1\tb\t-\t1\r1\tMode\t0\t2\tOff|Slow|Fast\t-\t0\r"
                               + "2\tShape\t0\t3\ti\tsteps\t1\r");
    ASSERT_EQ(mapping->getMappedCount(), 3);
    EXPECT_EQ(mapping->getInfo(0)->unit, ParameterMapping::unitBoolean);
    EXPECT_EQ(mapping->getInfo(1)->unit, ParameterMapping::unitIndexed);
    // Only a parameter given a name list has value strings; here they are Off, Slow and Fast for
    // values 0, 1 and 2.
    CFArrayRef names = mapping->getValueStrings(1);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(CFArrayGetCount(names), 3);
    EXPECT_EQ(cfText(CFArrayGetValueAtIndex(names, 0)), "Off");
    EXPECT_EQ(cfText(CFArrayGetValueAtIndex(names, 2)), "Fast");
    EXPECT_EQ(mapping->getValueStrings(0), nullptr);
    // A unit name stays with an indexed kind.
    EXPECT_EQ(mapping->getInfo(2)->unit, ParameterMapping::unitIndexed);
    EXPECT_EQ(mapping->getInfo(2)->flags, ParameterMapping::flagsMapped | ParameterMapping::flagValuesHaveStrings);
    EXPECT_EQ(cfText(mapping->getInfo(2)->unitName), "steps");
}

TEST(ParameterMappingTest, InvalidLinesAreIgnored)
{
    struct Case
    {
        const char* line;
        const char* why;
    };
    // Each line breaks one rule and is dropped whole: seven fields, a plain non-negative index
    // below the count, finite bounds with min below max, a default within them, a non-empty
    // display, 'b' only over 0 to 1, and a list of at least two names, one per value from 0 to
    // max.
    const Case cases[] = {
        {"1\tName\t0\t1\t=\t-", "six fields"},
        {"x\tName\t0\t1\t=\t-\t0", "field 1 not a number"},
        {"1x\tName\t0\t1\t=\t-\t0", "field 1 with a trailing typo"},
        {"+\tName\t0\t1\t=\t-\t0", "a plus alone"},
        {"99999999999\tName\t0\t1\t=\t-\t0", "field 1 out of range"},
        {"-1\tName\t0\t1\t=\t-\t0", "negative"},
        {"8\tName\t0\t1\t=\t-\t0", "not below the parameter count"},
        {"1\tName\t1\t1\t=\t-\t1", "min not below max"},
        {"1\tName\t1\t10\t=\t-\t0", "default below the range"},
        {"1\tName\tnan\t1\t=\t-\t0", "a NaN minimum"},
        {"1\tName\t0\tinf\t=\t-\t0", "an infinite maximum"},
        {"1\tName\t0\t1\t=\t-\tnan", "a NaN default"},
        {"1\tName\t0\t1\t   \t-\t0", "an empty display"},
        {"1\tName\t0\t2\tb\t-\t0", "'b' with a maximum of 2"},
        {"1\tName\t-1\t1\tb\t-\t0", "'b' with a minimum of -1"},
        {"1\tName\t0\t3\tOff|Slow|Fast\t-\t0", "a list with one index too many"},
        {"1\tName\t1\t2\tOff|Slow\t-\t1", "a list not starting at 0"},
        {"1\tName\t0\t1\tAlone\t-\t0", "a list of one name"},
    };
    for (const Case& c : cases)
    {
        const auto mapping = parse(header + c.line + "\r");
        EXPECT_EQ(mapping->getMappedCount(), 0) << c.why;
        // The record stays all zero and no name list is made, so nothing of a dropped line
        // lingers.
        EXPECT_EQ(mapping->getInfo(1)->flags, 0u) << c.why;
        EXPECT_EQ(mapping->getValueStrings(1), nullptr) << c.why;
    }
}

TEST(ParameterMappingTest, ADuplicateLineIsIgnoredAndLongNamesAreCut)
{
    const std::string longName(100, 'n');
    // The second line for index 3 is dropped and the first kept.
    const auto mapping = parse(header + "3\t" + longName + "\t0\t1\t=\t-\t0\r3\tAgain\t0\t1\t=\t-\t0\r");
    EXPECT_EQ(mappedOf(*mapping), (std::vector<std::int32_t>{3}));
    // The info record's name is a fixed char array holding 51 characters plus the terminator; the
    // CFString name keeps all 100.
    EXPECT_EQ(std::string(mapping->getInfo(3)->name), longName.substr(0, 51));
    EXPECT_EQ(cfText(mapping->getInfo(3)->cfNameString), longName);
}

TEST(ParameterMappingTest, MoreThan1024MappedParametersFail)
{
    std::string text = header;
    // Lines for indices 0 to maxMappedParameters, one more than the limit; a count of 2000 makes
    // every index valid, so only the limit can fail.
    for (int i = 0; i <= ParameterMapping::maxMappedParameters; ++i)
        text += std::to_string(i) + "\tP\t0\t1\t=\t-\t0\r";
    EXPECT_THROW(parse(text, 2000), TandemException);
    // Cutting at the start of the last line leaves exactly maxMappedParameters lines, which load.
    text.resize(text.rfind("1024\t"));
    EXPECT_EQ(parse(text, 2000)->getMappedCount(), ParameterMapping::maxMappedParameters);
}

TEST(ParameterMappingTest, DefaultTextForms)
{
    using Probed = ParameterMapping::ProbedParameter;
    // Each probed parameter holds a name, a unit label, its current value, the text at that value
    // and three further texts.
    const std::vector<Probed> parameters = {
        {"  Depth", "%", 0.25f, "25.0", "0.0", "50.0", "100.0"},
        {"Mode", "", 0.5f, "Slow", "Off", "Slow", "Fast"},
        {"Falling", "dB", 0.5f, "5", "10", "5", "0"},
        {"", "  ", 0.0f, "1", "1", "1", "1"},
    };
    // Names and units are trimmed and an empty one is written as '-'. Depth's texts rise evenly
    // from 0.0 to 100.0, so its range becomes 0 to 100 and its value 0.25 a default of 25, with
    // its unit kept; Mode's texts are not numbers and Falling's fall, so both stay at 0 to 1 with
    // default 0.5 and unit '-'.
    EXPECT_EQ(ParameterMapping::defaultText(parameters, false),
              header + "0\tDepth\t0\t100\t=\t%\t25\r1\tMode\t0\t1\t=\t-\t0.5\r2\tFalling\t0\t1\t=\t-\t0.5\r"
                  + "3\t-\t0\t1\t=\t-\t0\r");
    const std::string withExtensions = ParameterMapping::defaultText(parameters, true);
    // With extensions, Mode and Falling get the '?' display, and Falling keeps its dB unit.
    EXPECT_NE(withExtensions.find("1\tMode\t0\t1\t?\t-\t0.5\r"), std::string::npos);
    EXPECT_NE(withExtensions.find("2\tFalling\t0\t1\t?\tdB\t0.5\r"), std::string::npos);
    // Whatever the writer makes, its reader takes every line.
    EXPECT_EQ(parse(withExtensions, 4)->getMappedCount(), 4);
    EXPECT_EQ(parse(ParameterMapping::defaultText(parameters, false), 4)->getMappedCount(), 4);
}

class ParameterMappingChorusTest : public tandemtest::OpenChorusTest
{
protected:
    void SetUp() override
    {
        OpenChorusTest::SetUp();
        // If the base fixture failed to open the effect, no folder is made and gtest skips the
        // test body.
        if (HasFatalFailure())
            return;
        char pattern[] = "/tmp/tandem-mapping-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder.path = pattern;
    }

    void TearDown() override
    {
        OpenChorusTest::TearDown();
        // Write permission is restored before removal because a test leaves the folder read-only.
        std::system(("chmod -R u+w '" + folder.path + "'; rm -rf '" + folder.path + "'").c_str());
    }

    std::string fileText() const
    {
        std::ifstream in(folder.path + "/TDParameters.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    d1platform::FileRef folder;
};

TEST_F(ParameterMappingChorusTest, TheChorusParametersAreWrittenInThePlainForm)
{
    std::vector<float> before;
    for (std::int32_t i = 0; i < plugIn->getParameterCount(); ++i)
        before.push_back(plugIn->getParameter(i));
    // Making the default text probes every parameter; the values recorded before are checked
    // after, showing the probing puts them back.
    const std::string text = ParameterMapping::createDefaultText(*plugIn, false);
    std::istringstream lines(text);
    std::string line;
    // Lines are split on CR, the writer's line end.
    std::getline(lines, line, '\r');
    EXPECT_EQ(line + "\r", header);
    std::int32_t count = 0;
    while (std::getline(lines, line, '\r'))
    {
        char name[64] = {};
        float minimum = -1, maximum = -1, defaultValue = -1;
        char display = 0;
        char unit[8] = {};
        int index = -1;
        // %63[^\t] reads the name up to the next tab, so names may hold spaces; all seven fields
        // must parse.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%63[^\t]\t%f\t%f\t%c\t%7s\t%f", &index, name, &minimum, &maximum,
                              &display, unit, &defaultValue),
                  7)
            << line;
        EXPECT_EQ(index, count);
        EXPECT_EQ(minimum, 0.0f);
        EXPECT_EQ(maximum, 1.0f);
        EXPECT_EQ(display, '=');
        EXPECT_STREQ(unit, "-");
        ++count;
    }
    EXPECT_EQ(count, plugIn->getParameterCount());
    // The chorus exposes eleven parameters, so eleven lines follow the header.
    EXPECT_EQ(count, 11);
    for (std::int32_t i = 0; i < plugIn->getParameterCount(); ++i)
        EXPECT_EQ(plugIn->getParameter(i), before[static_cast<size_t>(i)]) << i;
}

TEST_F(ParameterMappingChorusTest, SetupWritesTheDefaultFileOnceAndReadsIt)
{
    ParameterMapping mapping(plugIn->getParameterCount());
    mapping.setup(folder, *plugIn, false);
    EXPECT_EQ(mapping.getMappedCount(), 11);
    const std::string written = fileText();
    // The file written is exactly the plain default text.
    EXPECT_EQ(written, ParameterMapping::createDefaultText(*plugIn, false));

    // An edited file is read as it is, not written again.
    std::ofstream(folder.path + "/TDParameters.txt", std::ios::binary) << header << "4\tOnly\t0\t1\t=\t-\t0\r";
    ParameterMapping edited(plugIn->getParameterCount());
    edited.setup(folder, *plugIn, false);
    EXPECT_EQ(mappedOf(edited), (std::vector<std::int32_t>{4}));
}

TEST_F(ParameterMappingChorusTest, AReadOnlyFolderKeepsTheDefaultMappingInMemory)
{
    ASSERT_EQ(::chmod(folder.path.c_str(), 0555), 0);
    // With rights that ignore file modes, /proc stands in: nothing can be made there.
    const d1platform::FileRef readOnly = ::access(folder.path.c_str(), W_OK) == 0 ? d1platform::FileRef{"/proc"} : folder;
    ParameterMapping mapping(plugIn->getParameterCount());
    mapping.setup(readOnly, *plugIn, false);
    EXPECT_EQ(mapping.getMappedCount(), 11);
    EXPECT_NE(::access((readOnly.path + "/TDParameters.txt").c_str(), F_OK), 0);
    // Nothing half-written is left behind.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder.path + "')\"").c_str()), 0);
}

TEST_F(ParameterMappingChorusTest, AFileThatIsNotARegularFileIsRefusedAtOnceAndTheDefaultMappingTakenFromMemory)
{
    // In a child ended by a one-minute guard: a reader waiting for the pipe's writer would
    // wait for good. What stands there is left as it is.
    const std::string file = folder.path + "/TDParameters.txt";
    for (const d1test::RefusedFile& refused : d1test::refusedFiles(maxTextFileBytes))
    {
        SCOPED_TRACE(refused.name);
        ASSERT_TRUE(refused.make(file));
        const std::filesystem::file_type before = std::filesystem::symlink_status(file).type();
        // The child reports the mapped count through the pipe; its stderr is then searched for the
        // file's path.
        const d1test::GuardedChild child = tandemtest::runTandemChild([&](int fd) {
            ParameterMapping mapping(plugIn->getParameterCount());
            mapping.setup(folder, *plugIn, false);
            const std::int32_t count = mapping.getMappedCount();
            return d1test::writeAll(fd, &count, sizeof count);
        });
        ASSERT_TRUE(child.succeeded()) << (child.ended ? "the child failed" : "the setup did not end within a minute")
                                       << ": " << child.errors;
        std::int32_t count = 0;
        ASSERT_EQ(child.output.size(), sizeof count);
        std::memcpy(&count, child.output.data(), sizeof count);
        // Eleven: the default mapping made in memory, since the special file is not read.
        EXPECT_EQ(count, 11);
        EXPECT_NE(child.errors.find(file), std::string::npos) << child.errors;
        // The entry's type is unchanged, so setup neither replaced nor removed it.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
    }
}
} // namespace
