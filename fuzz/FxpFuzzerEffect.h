#pragma once

// The effect the FXP/FXB fuzzer loads its inputs into: the tests' stub effect,
// laid out as a bundle in a temporary folder and driven by the AU wrapper's driver.
// An input's first byte chooses one of a few effect shapes (values or chunks,
// parameter and program counts); the rest is the file.

#include "platform/CoreFoundation.h"
#include "platform/PlatformFolder.h"
#include "tandemAU/StubEffect.h"
#include "tandemAU/VSTHost.h"
#include "tandemAU/VSTPlugIn.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace fxpfuzzer
{
struct Shape
{
    std::int32_t flags;
    std::int32_t numParams;
    std::int32_t numPrograms;
};

constexpr Shape shapes[] = {
    {effFlagsCanReplacing, 3, 2}, // 'FxCk', 'FxBk'
    {effFlagsCanReplacing | effFlagsProgramChunks, 3, 2}, // 'FPCh', 'FBCh'
    {effFlagsCanReplacing, 0, 1},
    {effFlagsCanReplacing, 11, 0},
};
constexpr int numShapes = static_cast<int>(sizeof(shapes) / sizeof(shapes[0]));

class SilentHost final : public d1tandem::VSTHost
{
public:
    void getVendor(d1tandem::VSTPlugIn&, char* text) override { text[0] = '\0'; }
    void getProduct(d1tandem::VSTPlugIn&, char* text) override { text[0] = '\0'; }
    std::int32_t getVersion(d1tandem::VSTPlugIn&) override { return 1; }
    bool canDo(d1tandem::VSTPlugIn&, const char*) override { return false; }
    VstTimeInfo* getTimeInfo(d1tandem::VSTPlugIn&, std::int32_t) override { return nullptr; }
    void beginEdit(d1tandem::VSTPlugIn&, std::int32_t) override {}
    void automate(d1tandem::VSTPlugIn&, std::int32_t, float) override {}
    void endEdit(d1tandem::VSTPlugIn&, std::int32_t) override {}
    bool isIOPinConnected(d1tandem::VSTPlugIn&, bool, std::int32_t) override { return true; }
    void idle(d1tandem::VSTPlugIn&) override {}
    void updateDisplay(d1tandem::VSTPlugIn&) override {}
    void resizeWindow(d1tandem::VSTPlugIn&, std::int32_t, std::int32_t) override {}
};

/** One driver at a time over the stub, reopened when the shape changes. */
class FuzzEffect final
{
public:
    FuzzEffect()
    {
        char pattern[] = "/tmp/fxp-fuzzer-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        const std::string folder = std::string(made) + "/Stub.vst";
        const std::string executables = folder + "/Contents/" + d1platform::platformFolderName();
        if (std::system(("mkdir -p '" + executables + "'").c_str()) != 0
            || ::symlink(D1_FXP_FUZZER_STUB_PATH, (executables + "/Stub.so").c_str()) != 0)
            std::abort();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(folder.data()),
                                                               static_cast<CFIndex>(folder.size()), true);
        bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        CFStringRef name = CFSTR("stubConfigure");
        configure = reinterpret_cast<StubConfigureProc>(CFBundleGetFunctionPointerForName(bundle, name));
        if (bundle == nullptr || configure == nullptr)
            std::abort();
    }

    d1tandem::VSTPlugIn& plugInOfShape(int shape)
    {
        if (shape != currentShape)
        {
            plugIn.reset();
            stubeffect::Settings settings;
            settings.flags = shapes[shape].flags;
            settings.numParams = shapes[shape].numParams;
            settings.numPrograms = shapes[shape].numPrograms;
            configure(&settings);
            plugIn = std::make_unique<d1tandem::VSTPlugIn>(host, bundle, 44100.0f, 512);
            plugIn->open();
            currentShape = shape;
        }
        return *plugIn;
    }

private:
    SilentHost host;
    CFBundleRef bundle = nullptr; // kept for the process's life, so the stub stays loaded
    StubConfigureProc configure = nullptr;
    std::unique_ptr<d1tandem::VSTPlugIn> plugIn;
    int currentShape = -1;
};
} // namespace fxpfuzzer
