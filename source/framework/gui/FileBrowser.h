#pragma once

#include "framework/foundation/String.h"

#include <vector>

namespace d1framework
{
/** The modal open and save panels, run through the current DialogProvider. Every answer
    is UTF-8; cancelling gives an empty answer, never an error. Main thread only. */
class FileBrowser
{
public:
    /** The native view the panels belong to (not owned; may be null). */
    explicit FileBrowser(void* parentNativeView = nullptr) noexcept : parentView(parentNativeView) {}
    virtual ~FileBrowser() = default;

    /** One existing file; initialFileName is the file the panel starts with. */
    String browseForFileToOpen(const String& initialFileName);
    /** One folder. */
    String browseForDirectory(const String& initialName);
    /** Every chosen file, in the order the panel gives them. */
    std::vector<String> browseForFilesToOpen(const String& initialName);
    /** The path to write. */
    String browseForFileToSave(const String& initialFileName);

    void* getParentView() const noexcept { return parentView; }

private:
    void* parentView;
};
} // namespace d1framework
