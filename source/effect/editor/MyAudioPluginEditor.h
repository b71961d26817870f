#pragma once

#include "framework/foundation/Size.h"
#include "framework/gui/AudioPluginEditor.h"

#include <cstdint>

namespace d1framework
{
class AdapterComponent;
} // namespace d1framework
class MainComponent;

/** The effect's editor, made by MyPlugin::createEditor each time the host opens it: the main
    component, designed at the background picture's size, shown through a scaling adapter at
    the editor's size. It opens at the size remembered in the "lastUISize" file when that size
    is one the resize corner could have made, else at half the background's size. Owned by
    the editor host; main thread only. */
class MyAudioPluginEditor final : public d1framework::AudioPluginEditor
{
public:
    /** plugin: not owned, must outlive the editor. */
    explicit MyAudioPluginEditor(d1framework::AudioPlugin* plugin);

    /** The adapter follows the editor's size. */
    void resized() override;

    /** Reads the "lastUISize" file (EditorSizeFile) into the editor's size; a missing, short
        or implausible file leaves the size as it is. */
    void loadLastUISize();
    /** The size an editor made now opens at, asked before one exists (the host's rectangle
        before opening): the size file's, else half the background's. Main thread. */
    static d1framework::Size<int32_t> getOpeningSize();
    /** EditorSizeFile::isAcceptableSize. */
    static bool isAcceptableSize(d1framework::Size<int32_t> size, d1framework::Size<int32_t> backgroundSize) noexcept;

    /** The size the editor asks for (the main component's corner writes it while dragging). */
    d1framework::Size<int32_t> getEditorSize() const noexcept { return size; }
    void setEditorSize(d1framework::Size<int32_t> newSize) noexcept { size = newSize; }

    MainComponent* getMainComponent() const noexcept { return main; }
    d1framework::AdapterComponent* getAdapter() const noexcept { return adapter; }

private:
    d1framework::Size<int32_t> size;
    MainComponent* main = nullptr; // owned through the adapter
    d1framework::AdapterComponent* adapter = nullptr; // owned as a child
};
