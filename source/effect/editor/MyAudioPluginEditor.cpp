/*
 * Builds the editor with the main component inside a scaling adapter, its only child, which tracks
 * the editor's size. The opening size is the size file's when it reads back, else half the
 * background picture's size. getOpeningSize repeats that same choice without making an editor, so
 * the two must change together.
 */
#include "effect/editor/MyAudioPluginEditor.h"

#include "effect/editor/EditorSizeFile.h"
#include "effect/editor/MainComponent.h"
#include "effect/editor/MyKnob.h"
#include "framework/gui/AdapterComponent.h"

#include <cstdint>

namespace
{
d1framework::Size<int32_t> halfOf(d1framework::Size<int32_t> full) noexcept
{
    // Integer division drops odd pixels: a 1001×601 background gives 500×300.
    return { full.width / 2, full.height / 2 };
}
} // namespace

MyAudioPluginEditor::MyAudioPluginEditor(d1framework::AudioPlugin* plugin) : AudioPluginEditor(plugin)
{
    main = new MainComponent(plugin, this);
    adapter = new d1framework::AdapterComponent();
    addAndMakeVisible(adapter);
    adapter->setComponent(main);
    // The half size must be set before loadLastUISize, whose value_or keeps the current size when
    // the file yields nothing.
    size = halfOf(MainComponent::findBackgroundSize());
    loadLastUISize();
    // Called once the size is settled, so the editor starts at its final size.
    setSize(size);
}

d1framework::Size<int32_t> MyAudioPluginEditor::getOpeningSize()
{
    // The same steps as the constructor's, without making an editor.
    const d1framework::Size<int32_t> backgroundSize = MainComponent::findBackgroundSize();
    // value_or falls back to half the background when the size file yields nothing.
    return EditorSizeFile::read(backgroundSize).value_or(halfOf(backgroundSize));
}

void MyAudioPluginEditor::resized()
{
    adapter->setSize(getSize());
}

bool MyAudioPluginEditor::isAcceptableSize(d1framework::Size<int32_t> wanted,
                                           d1framework::Size<int32_t> backgroundSize) noexcept
{
    return EditorSizeFile::isAcceptableSize(wanted, backgroundSize);
}

void MyAudioPluginEditor::loadLastUISize()
{
    // value_or(size) leaves the current size untouched on a missing or refused file.
    size = EditorSizeFile::read(MainComponent::findBackgroundSize()).value_or(size);
}
