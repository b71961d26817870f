// libFuzzer target for the FXP and FXB reader of the AU wrapper's driver: any input
// is loaded, loaded with differences, or refused with FormatException or
// EOFException; nothing else may leave the reader, and nothing may crash or leak.

#include "FxpFuzzerEffect.h"

#include "tandemAU/TandemException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static fxpfuzzer::FuzzEffect* effect = new fxpfuzzer::FuzzEffect; // lives as long as the process
    if (size == 0)
        return 0;
    d1tandem::VSTPlugIn& plugIn = effect->plugInOfShape(bytes[0] % fxpfuzzer::numShapes);
    // A copy of exactly the file's bytes, so that a read past them is caught.
    const size_t fileSize = size - 1;
    const auto file = std::make_unique<uint8_t[]>(fileSize);
    if (fileSize > 0)
        std::memcpy(file.get(), bytes + 1, fileSize);
    try
    {
        (void)plugIn.loadFXPOrFXB(fileSize, file.get());
    }
    catch (const d1tandem::FormatException&)
    {
    }
    catch (const d1tandem::EOFException&)
    {
    }
    // Any other exception escapes and stops the fuzzer.
    // The driver always leaves the effect on an existing program.
    if (plugIn.getProgramCount() > 0 && (plugIn.getCurrentProgram() < 0 || plugIn.getCurrentProgram() >= plugIn.getProgramCount()))
        std::abort();
    return 0;
}
