/*
 * Checks the platform's CoreFoundation bundle layer against real folders laid out in a temporary
 * directory. BundleFolder writes an Info.plist, nested resources and a copy of the test component
 * as the executable, and each test opens it through bundleAt, which goes from a path through urlOf
 * to CFBundleCreate. The tests cover one shared object per folder, concurrent creation and
 * release, info dictionary and resource lookups, lazy executable loading that is shared across
 * creations, and agreement between the framework's own identifier reader and the property list
 * reader. Retain counts are asserted exactly, so each test balances the bundles it creates with
 * releases.
 */
#include "platform/CoreFoundation.h"
#include "platform/PlatformFolder.h"

#include "framework/foundation/SpecialLocation.h"
#include "framework/foundation/String.h"
#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace d1platform
{
namespace
{
// Makes a URL the caller owns from the path's bytes; the final true marks it as a directory, as
// bundle folders are.
CFURLRef urlOf(const std::string& path)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), true);
}

// Gives the URL's absolute path, or an empty string when the conversion fails or the path does not
// fit the 4096-byte buffer, so a failed lookup shows up as an unequal comparison.
std::string pathOf(CFURLRef url)
{
    UInt8 buffer[4096];
    return CFURLGetFileSystemRepresentation(url, true, buffer, sizeof(buffer)) ? std::string(reinterpret_cast<char*>(buffer))
                                                                                : std::string();
}

// The URL is released right after creation, so the only reference the caller gets back is the
// bundle's; a folder that is not a bundle yields nullptr.
CFBundleRef bundleAt(const std::string& path)
{
    CFURLRef url = urlOf(path);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

/** A bundle with resources and the test component as its executable. */
struct BundleFolder
{
    // Lays out Fx.vst with an Info.plist naming the executable, the identifier and a nested
    // TDConfig dictionary, two resources of type vst, one text resource, and the test component
    // copied under the platform folder name.
    BundleFolder()
    {
        folder.write("Fx.vst/Contents/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>TestComponent</string>
  <key>CFBundleIdentifier</key><string>com.example.fx</string>
  <key>TDConfig</key><dict><key>PresetIsFXB</key><true/></dict>
</dict></plist>)");
        // b.vst is a folder with its own Info.plist while a.vst is a plain file, so resource
        // listing has to return both kinds; InfoDictionaryAndResources expects a.vst first and
        // b.vst as a directory URL.
        folder.write("Fx.vst/Contents/Resources/b.vst/Contents/Info.plist", "<plist><dict/></plist>");
        folder.write("Fx.vst/Contents/Resources/a.vst", "alias");
        folder.write("Fx.vst/Contents/Resources/TDParameters.txt", "header\r");
        // The file name is CFBundleExecutable from the Info.plist plus the .so suffix, inside the
        // per-platform folder under Contents.
        const std::string executable = folder.path("Fx.vst/Contents/" + std::string(platformFolderName()) + "/TestComponent.so");
        std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
        std::filesystem::copy_file(D1_TEST_COMPONENT_PATH, executable);
    }

    std::string path() const { return folder.path("Fx.vst"); }

    // Owns the on-disk layout; tests also use it to build paths beside the bundle, such as a
    // folder that does not exist.
    d1framework::TemporaryFolder folder;
};
} // namespace

TEST(CFBundle, OneObjectPerFolderWhileItLives)
{
    BundleFolder fixture;
    CFBundleRef first = bundleAt(fixture.path());
    ASSERT_NE(first, nullptr);
    // A trailing slash must resolve to the same object, not a second bundle for the same folder.
    CFBundleRef second = bundleAt(fixture.path() + "/"); // the same folder spelled differently
    EXPECT_EQ(first, second);
    // Two creations on one object: a count of 2 shows the second call retained the existing bundle
    // rather than making another.
    EXPECT_EQ(CFGetRetainCount(first), 2);
    CFRelease(second);
    CFRelease(first);
    // A path with nothing on disk yields no bundle, so there is nothing to release.
    EXPECT_EQ(bundleAt(fixture.folder.path("nothing-here")), nullptr);
}

TEST(CFBundle, ThreadsSharingAndDroppingOneFolder)
{
    // Creation may meet a release of the last reference on another thread: the
    // answer is always a live bundle for that folder.
    BundleFolder fixture;
    std::vector<std::thread> threads;
    // Four threads each create and release 500 times, so the last release on one thread can meet a
    // creation on another.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&fixture] {
            for (int i = 0; i < 500; ++i)
            {
                CFBundleRef bundle = bundleAt(fixture.path());
                ASSERT_NE(bundle, nullptr);
                // The info dictionary must be readable, showing the bundle handed back was not one
                // being torn down.
                EXPECT_NE(CFBundleGetInfoDictionary(bundle), nullptr);
                CFRelease(bundle);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Once every thread has joined, a fresh creation must hold the only reference: no thread left
    // a count behind.
    CFBundleRef bundle = bundleAt(fixture.path());
    EXPECT_EQ(CFGetRetainCount(bundle), 1);
    CFRelease(bundle);
}

TEST(CFBundle, InfoDictionaryAndResources)
{
    BundleFolder fixture;
    CFBundleRef bundle = bundleAt(fixture.path());
    ASSERT_NE(bundle, nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(CFBundleGetIdentifier(bundle), kCFStringEncodingUTF8), "com.example.fx");
    // TDConfig is a nested dictionary, so the reader has to keep the plist's structure rather than
    // only its strings.
    CFTypeRef config = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("TDConfig"));
    ASSERT_EQ(CFGetTypeID(config), CFDictionaryGetTypeID());
    EXPECT_EQ(CFDictionaryGetValue(static_cast<CFDictionaryRef>(config), CFSTR("PresetIsFXB")), kCFBooleanTrue);

    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
    EXPECT_EQ(pathOf(resources), fixture.path() + "/Contents/Resources");
    CFRelease(resources);

    // Both a.vst and b.vst match; index 0 is the plain file and index 1 must carry a directory
    // URL, so both order and the directory flag are checked.
    CFArrayRef vsts = CFBundleCopyResourceURLsOfType(bundle, CFSTR("vst"), nullptr);
    ASSERT_EQ(CFArrayGetCount(vsts), 2);
    EXPECT_EQ(pathOf(static_cast<CFURLRef>(CFArrayGetValueAtIndex(vsts, 0))), fixture.path() + "/Contents/Resources/a.vst");
    EXPECT_TRUE(CFURLHasDirectoryPath(static_cast<CFURLRef>(CFArrayGetValueAtIndex(vsts, 1))));
    CFRelease(vsts);
    // A type with no matches still gives an array the caller owns and releases, with a count of 0,
    // not nullptr.
    CFArrayRef none = CFBundleCopyResourceURLsOfType(bundle, CFSTR("component"), nullptr);
    EXPECT_EQ(CFArrayGetCount(none), 0);
    CFRelease(none);
    CFURLRef mapping = CFBundleCopyResourceURL(bundle, CFSTR("TDParameters"), CFSTR("txt"), nullptr);
    EXPECT_EQ(pathOf(mapping), fixture.path() + "/Contents/Resources/TDParameters.txt");
    CFRelease(mapping);
    // A missing resource gives nullptr rather than a URL to a file that is not there.
    EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("TDFactoryPresets"), CFSTR("txt"), nullptr), nullptr);
    CFRelease(bundle);
}

TEST(CFBundle, ExecutableLoadsOnceAndFindsFunctions)
{
    BundleFolder fixture;
    CFBundleRef bundle = bundleAt(fixture.path());
    // Creation alone does not load the executable; the first function lookup does.
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    void* factory = CFBundleGetFunctionPointerForName(bundle, CFSTR("TestComponentFactory"));
    EXPECT_NE(factory, nullptr);
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    // Another creation of the same folder shares the loaded state.
    CFBundleRef again = bundleAt(fixture.path());
    // Both creations are one object, so the loaded state set through bundle is seen through again.
    EXPECT_TRUE(CFBundleIsExecutableLoaded(again));
    EXPECT_EQ(CFBundleGetFunctionPointerForName(again, CFSTR("NoSuchFunction")), nullptr);
    // Unloading through again unloads for bundle as well, because both names refer to the same
    // object.
    CFBundleUnloadExecutable(again);
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    CFRelease(again);
    CFRelease(bundle);

    // A bundle folder whose Contents is empty: it still opens, but has no info dictionary and no
    // executable to load.
    d1framework::TemporaryFolder empty;
    std::filesystem::create_directories(empty.path("Bare.vst/Contents"));
    CFBundleRef bare = bundleAt(empty.path("Bare.vst"));
    EXPECT_EQ(CFBundleGetInfoDictionary(bare), nullptr);
    EXPECT_FALSE(CFBundleLoadExecutable(bare));
    CFRelease(bare);
}

TEST(CFBundle, FrameworksIdentifierReaderAgreesWithThePropertyListReader)
{
    // The foundation reads CFBundleIdentifier without an XML library; it must
    // answer what the full reader answers, including on the built bundle.
    d1framework::TemporaryFolder folder;
    struct Case { const char* what; std::string body; const char* expected; };
    // Each case isolates one rule: only a top-level key counts even when a nested dictionary
    // holding the same key comes first, entities are decoded, comments are skipped, and a
    // non-string value, an empty string or an absent key all read as empty.
    const Case cases[] = {
        { "plain", "<dict><key>CFBundleIdentifier</key><string>com.a.b</string></dict>", "com.a.b" },
        { "nested key first", "<dict><key>Sub</key><dict><key>CFBundleIdentifier</key><string>inner</string></dict>"
                              "<key>CFBundleIdentifier</key><string>outer</string></dict>", "outer" },
        { "only nested", "<dict><key>A</key><array><dict><key>CFBundleIdentifier</key><string>x</string></dict></array></dict>", "" },
        { "entities", "<dict><key>CFBundleIdentifier</key><string>a&amp;b&#x41;</string></dict>", "a&bA" },
        { "comment", "<dict><!-- <key>CFBundleIdentifier</key><string>no</string> --><key>CFBundleIdentifier</key>"
                     "<string>yes</string></dict>", "yes" },
        { "not a string", "<dict><key>CFBundleIdentifier</key><integer>3</integer></dict>", "" },
        { "empty string", "<dict><key>CFBundleIdentifier</key><string/></dict>", "" },
        { "absent", "<dict><key>CFBundleName</key><string>x</string></dict>", "" },
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, B0.vst, B1.vst and so on, so no case can be answered from
        // an earlier case's Info.plist.
        const std::string bundlePath = folder.path("B" + std::to_string(index++) + ".vst");
        // write takes a path relative to the temporary folder, so the folder's prefix and the
        // slash after it are cut off.
        folder.write(bundlePath.substr(folder.path().size() + 1) + "/Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\">" + c.body + "</plist>");
        EXPECT_STREQ(d1framework::readBundleIdentifier(d1framework::String(bundlePath.c_str())).toUTF8(), c.expected);
        CFBundleRef bundle = bundleAt(bundlePath);
        CFStringRef identifier = CFBundleGetIdentifier(bundle);
        // The bundle answers nullptr when there is no identifier, mapped to an empty string so it
        // compares with the reader's empty answer.
        EXPECT_STREQ(identifier == nullptr ? "" : CFStringGetCStringPtr(identifier, kCFStringEncodingUTF8), c.expected);
        CFRelease(bundle);
    }

    // Three parent_path steps go from the library file to its platform folder, then to Contents,
    // then to the built bundle folder.
    const std::string built = std::filesystem::path(D1_AUDIOUNIT_LIBRARY_PATH).parent_path().parent_path().parent_path().string();
    CFBundleRef bundle = bundleAt(built);
    ASSERT_NE(bundle, nullptr);
    EXPECT_STREQ(d1framework::readBundleIdentifier(d1framework::String(built.c_str())).toUTF8(),
                 CFStringGetCStringPtr(CFBundleGetIdentifier(bundle), kCFStringEncodingUTF8));
    CFTypeRef config = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("TDConfig"));
    EXPECT_EQ(CFGetTypeID(config), CFDictionaryGetTypeID()); // kept beside the new AudioComponents entry
    CFRelease(bundle);
}
} // namespace d1platform
