// libFuzzer target for the XML property-list reader of d1audiounit.services: any
// input must be read or refused with an error, never crash or leak; what is
// read must be written and read back to an equal value.

#include "platform/CoreFoundation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    CFDataRef data = CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &error);
    CFRelease(data);
    if (list == nullptr)
    {
        // A refusal always says why.
        if (error == nullptr)
            std::abort();
        CFStringRef description = CFErrorCopyDescription(error);
        if (description == nullptr)
            std::abort();
        CFRelease(description);
        CFRelease(error);
        return 0;
    }
    if (error != nullptr)
        std::abort();

    CFDataRef written = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, &error);
    if (written == nullptr)
        std::abort(); // everything read can be written
    CFPropertyListRef again = CFPropertyListCreateWithData(nullptr, written, kCFPropertyListImmutable, nullptr, &error);
    if (again == nullptr || !CFEqual(list, again))
        std::abort();
    CFRelease(again);
    CFRelease(written);
    CFRelease(list);
    return 0;
}
