/*
 * Checks readConfiguration against bundles built on disk. Each case writes a temporary .component
 * folder whose Info.plist holds a hand-written dictionary body, opens it as a CFBundle through
 * makeBundle, and reads the four boolean options of its TDConfig dictionary. The success case
 * expects each flag to come through as written. The failure cases expect readConfiguration to
 * throw, and tell a FormatException (a value of the wrong type) apart from a plain TandemException
 * (a missing key or no info dictionary) by which handler catches it and by its message.
 */
#include "tandemAU/TDConfig.h"

#include "tandemAU/StubBundle.h"
#include "tandemAU/TandemException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace d1tandem;

namespace
{
/** A bundle folder whose Info.plist holds the given dictionary body. */
class ConfigBundle
{
public:
    explicit ConfigBundle(const std::string& body)
    {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/tandem-config-XXXXXX";
        root = ::mkdtemp(pattern);
        std::system(("mkdir -p '" + root + "/Test.component/Contents'").c_str());
        // An empty body writes no Info.plist at all, which the last failure case uses to reach the
        // missing info dictionary.
        if (!body.empty())
            std::ofstream(root + "/Test.component/Contents/Info.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                << body << "</dict>\n</plist>\n";
        bundle = tandemtest::makeBundle(root + "/Test.component");
    }
    ~ConfigBundle()
    {
        if (bundle != nullptr)
            CFRelease(bundle);
        // Removes the whole temporary tree, plist included, after the bundle reference has been
        // released above.
        std::system(("rm -rf '" + root + "'").c_str());
    }

    std::string root;
    CFBundleRef bundle = nullptr;
};

std::string option(const char* key, const char* value)
{
    return std::string("<key>") + key + "</key><" + value + "/>\n";
}

TEST(TDConfigTest, ReadsTheFourOptions)
{
    ConfigBundle folder("<key>TDConfig</key><dict>\n" + option("AutoConvertPresets", "true")
                        + option("PresetIsFXB", "false") + option("UpdateNameOnLoad", "true")
                        + option("CanDoMonoIO", "false") + "</dict>\n");
    const TDConfig config = readConfiguration(folder.bundle);
    EXPECT_TRUE(config.autoConvertPresets);
    EXPECT_FALSE(config.presetIsFXB);
    EXPECT_TRUE(config.updateNameOnLoad);
    EXPECT_FALSE(config.canDoMonoIO);
}

TEST(TDConfigTest, RefusesIncompleteOrMistypedConfigurations)
{
    struct Case
    {
        std::string body;
        const char* message;
        bool isFormat;
    };
    const std::string three = option("AutoConvertPresets", "true") + option("PresetIsFXB", "false")
                              + option("UpdateNameOnLoad", "true");
    // The cases cover a missing fourth key, an integer where a boolean is expected, no TDConfig
    // key at all, TDConfig given as an array, and a bundle without a plist.
    const Case cases[] = {
        {"<key>TDConfig</key><dict>\n" + three + "</dict>\n", "Missing key in dictionary", false},
        {"<key>TDConfig</key><dict>\n" + three + "<key>CanDoMonoIO</key><integer>1</integer>\n</dict>\n",
         "Value in dictionary is not of expected type", true},
        {"<key>Other</key><true/>\n", "Missing key in dictionary", false},
        {"<key>TDConfig</key><array/>\n", "Value in dictionary is not of expected type", true},
        {"", "Could not get info dictionary for bundle", false},
    };
    for (const Case& c : cases)
    {
        ConfigBundle folder(c.body);
        try
        {
            readConfiguration(folder.bundle);
            // Reached only if readConfiguration returned instead of throwing, which counts as a
            // failure for every case here.
            ADD_FAILURE() << c.message;
        }
        catch (const FormatException& e)
        {
            EXPECT_TRUE(c.isFormat) << c.message;
            EXPECT_STREQ(e.what(), c.message);
        }
        catch (const TandemException& e)
        {
            EXPECT_FALSE(c.isFormat) << c.message;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
} // namespace
