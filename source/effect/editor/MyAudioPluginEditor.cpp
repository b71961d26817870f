#include "effect/editor/MyAudioPluginEditor.h"

#include "effect/editor/MainComponent.h"
#include "effect/editor/MyKnob.h"
#include "effect/editor/UserDataFile.h"
#include "framework/foundation/FileStream.h"
#include "framework/gui/AdapterComponent.h"

#include <cstdint>

namespace
{
d1framework::Size<int32_t> halfOf(d1framework::Size<int32_t> full) noexcept
{
    return { full.width / 2, full.height / 2 };
}

// The size in the "lastUISize" file into size, when the file holds one the corner could have
// made for this background.
void readLastUISize(d1framework::Size<int32_t> backgroundSize, d1framework::Size<int32_t>& size)
{
    const d1framework::String path = userDataFilePath("lastUISize");
    if (path.isEmpty())
        return;
    d1framework::FileStream file(path, d1framework::FileStream::readMode);
    // Anything but a whole width and height is not a size this editor wrote.
    if (!file.isOpen() || file.getLength() < 8)
        return;
    const int32_t width = file.readInt();
    const int32_t height = file.readInt();
    // The file is anyone's to edit: a size the corner could not have made would open a
    // window the display refuses, or one of gigabytes.
    if (MyAudioPluginEditor::isAcceptableSize({ width, height }, backgroundSize))
        size = { width, height };
}
} // namespace

MyAudioPluginEditor::MyAudioPluginEditor(d1framework::AudioPlugin* plugin) : AudioPluginEditor(plugin)
{
    main = new MainComponent(plugin, this);
    adapter = new d1framework::AdapterComponent();
    addAndMakeVisible(adapter);
    adapter->setComponent(main);
    size = halfOf(MainComponent::getBackgroundSize());
    loadLastUISize();
    setSize(size);
}

d1framework::Size<int32_t> MyAudioPluginEditor::getOpeningSize()
{
    // The same steps as the constructor's, without making an editor.
    const d1framework::Size<int32_t> backgroundSize = MainComponent::findBackgroundSize();
    d1framework::Size<int32_t> openingSize = halfOf(backgroundSize);
    readLastUISize(backgroundSize, openingSize);
    return openingSize;
}

void MyAudioPluginEditor::resized()
{
    adapter->setSize(getSize());
}

bool MyAudioPluginEditor::isAcceptableSize(d1framework::Size<int32_t> wanted,
                                           d1framework::Size<int32_t> backgroundSize) noexcept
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

void MyAudioPluginEditor::loadLastUISize()
{
    readLastUISize(MainComponent::getBackgroundSize(), size);
}
