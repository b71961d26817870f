/*
 * Turns the framework's open and save requests into file panels of the current DialogProvider. The
 * single-path requests keep only the first path the panel returns, and give an empty String when
 * the panel was cancelled.
 */
#include "framework/gui/FileBrowser.h"

#include "framework/gui/DialogProvider.h"

namespace d1framework
{
namespace
{
// A cancelled panel returns no paths and gives an empty String; of several paths, only the first
// is kept.
String runForOnePath(DialogProvider::PanelKind kind, const String& initialName)
{
    const std::vector<String> paths = DialogProvider::getCurrent().runFilePanel(kind, initialName);
    return paths.empty() ? String() : paths.front();
}
} // namespace

String FileBrowser::browseForFileToOpen(const String& initialFileName)
{
    return runForOnePath(DialogProvider::PanelKind::openFile, initialFileName);
}

String FileBrowser::browseForDirectory(const String& initialName)
{
    return runForOnePath(DialogProvider::PanelKind::openDirectory, initialName);
}

std::vector<String> FileBrowser::browseForFilesToOpen(const String& initialName)
{
    return DialogProvider::getCurrent().runFilePanel(DialogProvider::PanelKind::openFiles, initialName);
}

String FileBrowser::browseForFileToSave(const String& initialFileName)
{
    return runForOnePath(DialogProvider::PanelKind::saveFile, initialFileName);
}
} // namespace d1framework
