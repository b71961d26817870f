#include "platform/CoreFoundation.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
/** A property list holding one dictionary of count integer keys. */
CFDataRef dictionaryDocument(int count)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (int i = 0; i < count; ++i)
        document += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    document += "</dict></plist>\n";
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(document.data()),
                        static_cast<CFIndex>(document.size()));
}

/** Reading a preset or Info.plist with a very large dictionary: its keys must not cost
    quadratic time, or a hostile file stalls the host. */
void readLargeDictionary(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    CFDataRef data = dictionaryDocument(count);
    for (auto _ : state)
    {
        CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
        if (list == nullptr || CFDictionaryGetCount(static_cast<CFDictionaryRef>(list)) != count)
            state.SkipWithError("the document was not read whole");
        if (list != nullptr)
            CFRelease(list);
    }
    CFRelease(data);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(readLargeDictionary)->Arg(25000)->Arg(200000)->Unit(benchmark::kMillisecond);
} // namespace
