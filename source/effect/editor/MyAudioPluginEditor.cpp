#include "effect/editor/MyAudioPluginEditor.h"

#include "effect/editor/MainComponent.h"
#include "effect/editor/MyKnob.h"
#include "effect/editor/UserDataFile.h"
#include "framework/foundation/FileStream.h"
#include "framework/gui/AdapterComponent.h"

#include <cstdint>

MyAudioPluginEditor::MyAudioPluginEditor(d1framework::AudioPlugin* plugin) : AudioPluginEditor(plugin)
{
    main = new MainComponent(plugin, this);
    adapter = new d1framework::AdapterComponent();
    addAndMakeVisible(adapter);
    adapter->setComponent(main);
    const d1framework::Size<int32_t> full = MainComponent::getBackgroundSize();
    size = { full.width / 2, full.height / 2 };
    loadLastUISize();
    setSize(size);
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
    if (isAcceptableSize({ width, height }, MainComponent::getBackgroundSize()))
        size = { width, height };
}
