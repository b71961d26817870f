#pragma once

#include "effect/MyPlugin.h"
#include "effect/editor/MainComponent.h"
#include "effect/editor/MyAudioPluginEditor.h"
#include "effect/editor/UserDataFile.h"
#include "framework/foundation/File.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/SpecialLocation.h"
#include "framework/graphics/Image.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/FrameworkLifecycle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef D1_BUNDLE_PATH
#error "D1_BUNDLE_PATH must name the built bundle, whose resources hold the editor's pictures"
#endif

namespace editortest
{
using d1framework::Image;
using d1framework::Point;
using d1framework::Size;
using d1framework::String;

/** What the editor told its host, one line per call: "size 1200x666", "begin 0",
    "value 0 0.45", "end 0". */
class GestureRecorder final : public d1framework::AudioPluginEditor::Listener
{
public:
    void editorResized(Size<int32_t> newSize) override
    {
        calls.push_back("size " + std::to_string(newSize.width) + "x" + std::to_string(newSize.height));
    }
    void parameterChangeStarted(d1framework::AudioPluginEditor&, int32_t index) override
    {
        calls.push_back("begin " + std::to_string(index));
    }
    void parameterChanged(d1framework::AudioPluginEditor&, int32_t index, double value) override
    {
        calls.push_back("value " + std::to_string(index));
        values.push_back(value);
    }
    void parameterChangeEnded(d1framework::AudioPluginEditor&, int32_t index) override
    {
        calls.push_back("end " + std::to_string(index));
    }
    std::vector<std::string> calls;
    std::vector<double> values;
};

/** The screen position the editor's corner reads; the test moves it. */
inline int32_t fakePointerX = 0;
inline Point<int32_t> fakePointer()
{
    return { fakePointerX, 0 };
}

/** The size file's bytes for a width and a height (little-endian). */
inline std::vector<uint8_t> sizeBytes(int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes;
    for (const int32_t value : { width, height })
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    return bytes;
}

/** An editor of a fresh plug-in in a container without window, as a host window would hold
    it: the bundle's pictures, a user data folder of the test's own, a fake pointer. */
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d1framework::initialiseFramework();
        d1framework::setBundlePathOverride(D1_BUNDLE_PATH);
        char pattern[] = "/tmp/editortest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataFolder = pattern;
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            previousDataHome = previous, hadDataHome = true;
        setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
        previousSource = MainComponent::setScreenPositionSource(&fakePointer);
        fakePointerX = 1000;
    }

    void TearDown() override
    {
        closeEditor();
        MainComponent::setScreenPositionSource(previousSource);
        if (hadDataHome)
            setenv("XDG_DATA_HOME", previousDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        (void) d1framework::deleteFile(String(dataFolder.c_str()));
        d1framework::setBundlePathOverride(String());
        d1framework::shutdownFramework();
    }

    /** Makes the editor as the host's window would show it: the root of a container of its size. */
    MyAudioPluginEditor& openEditor()
    {
        closeEditor();
        container = std::make_unique<d1framework::ComponentsContainer>(nullptr);
        editor = static_cast<MyAudioPluginEditor*>(plugin.createEditor());
        editor->addListener(&recorder);
        container->setRootComponent(editor, true, true);
        container->setSize(editor->getSize());
        // The window's first frame starts with an update pass: the editor dresses in its pictures.
        container->updateTree();
        return *editor;
    }

    void closeEditor()
    {
        container.reset();
        editor = nullptr;
    }

    MainComponent& main() { return *editor->getMainComponent(); }

    /** One frame as the window's timer runs it: the update pass, then the dirty areas
        painted into the frame picture (made at the editor's size when it has another). */
    void frame()
    {
        container->updateTree();
        const Size<int32_t> size = container->getSize();
        if (picture.getSize() != size)
        {
            picture = Image(size);
            container->repaintAll();
        }
        (void) container->paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), size, picture.getStride(),
                                true);
    }

    /** 0xAARRGGBB of the last frame at (x, y). */
    uint32_t pixel(int32_t x, int32_t y) const
    {
        return *reinterpret_cast<const uint32_t*>(picture.getPixelPointer(x, y));
    }

    // Pointer input in the editor's own coordinates, as the window hands it to the container.
    void move(int32_t x, int32_t y, int32_t buttons = 0)
    {
        container->handleMouseEvent(0, d1framework::ComponentsContainer::mouseMove, { x, y }, buttons, 0, 0.0f,
                                    0.0f, 0);
    }
    void press(int32_t x, int32_t y)
    {
        move(x, y);
        container->handleMouseEvent(0, d1framework::ComponentsContainer::mouseDown, { x, y }, 1, 1, 0.0f, 0.0f, 0);
    }
    void drag(int32_t x, int32_t y) { move(x, y, 1); }
    void release(int32_t x, int32_t y)
    {
        container->handleMouseEvent(0, d1framework::ComponentsContainer::mouseUp, { x, y }, 1, 1, 0.0f, 0.0f, 0);
    }

    std::string sizeFilePath() const
    {
        return dataFolder + "/Pelmora Sound Laboratories/Wavendrift/lastUISize";
    }

    /** Writes the size file with these bytes, making its folders. */
    void writeSizeFile(const std::vector<uint8_t>& bytes)
    {
        const String path(sizeFilePath().c_str());
        ASSERT_TRUE(createFoldersFor(path));
        d1framework::FileStream file(path, d1framework::FileStream::writeMode);
        ASSERT_TRUE(file.isOpen());
        ASSERT_EQ(file.write(bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
        ASSERT_TRUE(file.close());
    }

    /** The size file's bytes; empty when there is none. */
    std::vector<uint8_t> readSizeFile() const
    {
        std::vector<uint8_t> bytes(64);
        d1framework::FileStream file(String(sizeFilePath().c_str()), d1framework::FileStream::readMode);
        if (!file.isOpen())
            return {};
        bytes.resize(static_cast<size_t>(file.read(bytes.data(), static_cast<int64_t>(bytes.size()))));
        return bytes;
    }

    std::string dataFolder;
    std::string previousDataHome;
    bool hadDataHome = false;
    MainComponent::ScreenPositionSource previousSource = nullptr;
    MyPlugin plugin;
    GestureRecorder recorder;
    std::unique_ptr<d1framework::ComponentsContainer> container;
    MyAudioPluginEditor* editor = nullptr; // owned by the container
    Image picture;
};
} // namespace editortest
