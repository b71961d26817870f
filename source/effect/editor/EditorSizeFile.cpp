#include "effect/editor/EditorSizeFile.h"

#include "effect/editor/MainComponent.h"
#include "effect/editor/UserDataFile.h"
#include "framework/foundation/File.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/RegularFile.h"

#include <string>
#include <vector>

using d1framework::Size;
using d1framework::String;

namespace
{
String sizeFilePath()
{
    return userDataFilePath("lastUISize");
}
} // namespace

std::optional<Size<int32_t>> EditorSizeFile::read(Size<int32_t> backgroundSize)
{
    const String path = sizeFilePath();
    if (path.isEmpty())
        return std::nullopt;
    // Anyone may put anything there: only a regular file of a size file's size is read, and
    // never waited for.
    std::vector<uint8_t> bytes;
    std::string refusal;
    const d1framework::FileAccess access = d1framework::readRegularFile(path.toUTF8(), maxFileBytes, bytes, refusal);
    if (access == d1framework::FileAccess::refused)
        d1framework::logMessage(("Wavendrift editor: its size file not read: " + refusal).c_str());
    // Anything but a whole width and height is not a size this editor wrote.
    if (access != d1framework::FileAccess::done || bytes.size() < 8)
        return std::nullopt;
    d1framework::MemoryStream file(d1framework::MemoryBlock(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    const int32_t width = file.readInt();
    const int32_t height = file.readInt();
    // The file is anyone's to edit: a size the corner could not have made would open a
    // window the display refuses, or one of gigabytes.
    if (!isAcceptableSize({ width, height }, backgroundSize))
        return std::nullopt;
    return Size<int32_t> { width, height };
}

bool EditorSizeFile::write(Size<int32_t> size)
{
    const String path = sizeFilePath();
    if (path.isEmpty() || !createFoldersFor(path))
        return false;
    // Written beside the file and renamed over it, so a failed write never leaves half a file.
    const String partPath = path + ".part";
    bool written = false;
    {
        d1framework::FileStream file(partPath, d1framework::FileStream::writeMode);
        if (file.isOpen())
        {
            written = file.writeInt(size.width) && file.writeInt(size.height);
            written = file.close() && written;
        }
    }
    if (written && d1framework::moveFile(partPath, path))
        return true;
    (void) d1framework::deleteFile(partPath);
    return false;
}

bool EditorSizeFile::isAcceptableSize(Size<int32_t> wanted, Size<int32_t> backgroundSize) noexcept
{
    if (backgroundSize.width <= 0 || backgroundSize.height <= 0)
        return false;
    if (wanted.width < MainComponent::minimumWidth || wanted.width > backgroundSize.width)
        return false;
    // |height - backgroundHeight * width / backgroundWidth| < 1, kept in integers.
    const int64_t difference = static_cast<int64_t>(wanted.height) * backgroundSize.width
                             - static_cast<int64_t>(backgroundSize.height) * wanted.width;
    return difference > -backgroundSize.width && difference < backgroundSize.width;
}
