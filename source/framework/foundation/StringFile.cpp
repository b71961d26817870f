// The String operations that reach the file system or hand out memory blocks.
#include "framework/foundation/String.h"

#include "framework/foundation/FileStream.h"
#include "framework/foundation/MemoryBlock.h"

#include <cstdint>
#include <cstdlib>

namespace d1framework
{
String String::loadFromFile(const String& path)
{
    FileStream stream(path, FileStream::readMode);
    const int64_t length = stream.getLength();
    if (length <= 0 || static_cast<uint64_t>(length) >= SIZE_MAX)
        return {};
    auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (buffer == nullptr)
        return {};
    // Terminated where the bytes actually stop; a NUL inside the file ends the text.
    const int64_t numRead = stream.read(buffer, length);
    buffer[numRead > 0 ? numRead : 0] = 0;
    String text(buffer);
    std::free(buffer);
    return text;
}

bool String::saveToFile(const String& path) const
{
    FileStream stream(path, FileStream::writeMode);
    if (!stream.isOpen())
        return false;
    const int64_t numBytes = getNumBytes();
    const bool written = numBytes == 0 || stream.write(toUTF8(), numBytes) == numBytes;
    return stream.close() && written;
}

MemoryBlock String::getHexData() const
{
    // Cleaned as for getHexValue: lower case, spaces removed.
    const String digits = toLowerCase(0, -1).removeCharacters(" ");
    const int numDigits = digits.length();
    MemoryBlock block(numDigits / 2);
    if (numDigits % 2 != 0 || block.getSize() != numDigits / 2)
        return MemoryBlock();

    // Each pair of digits is read by getHexValue, so both share one digit rule.
    Utf8Iterator walker(digits.toUTF8());
    for (int i = 0; i < numDigits / 2; ++i)
    {
        const char* pairStart = walker.getPosition();
        walker.next();
        walker.next();
        const String pair(pairStart, 0, static_cast<int>(walker.getPosition() - pairStart));
        block.getData()[i] = static_cast<uint8_t>(pair.getHexValue());
    }
    return block;
}
} // namespace d1framework
