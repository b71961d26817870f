/*
 * Tests that an AudioPluginEditor passes gesture and size notifications to its listeners, and that
 * a plugin keeps a list of its open editors. TestPlugin overrides every hook as a no-op, so
 * editors can be built on it with no audio behind them. Each RecordingListener appends "name event
 * arguments" to one shared log, so a single vector comparison checks which listeners heard what
 * and in what order. The cases cover duplicate registration, removal, resize wishes, editor
 * deletion and a listener that unregisters itself mid-dispatch.
 */
#include "framework/gui/AudioPluginEditor.h"

#include "framework/plugin/AudioPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Every override does nothing, and hasEditor answers true, so the plugin only serves as an owner
// for the editors under test.
class TestPlugin final : public AudioPlugin
{
public:
    bool saveState(Stream&) override { return true; }
    bool loadState(Stream&) override { return true; }
    bool hasEditor() override { return true; }
    void setParameter(int, double) override {}
    bool noSoundInStop() override { return false; }
    void process(const TransportInfo&, int) noexcept override {}
};

class RecordingListener final : public AudioPluginEditor::Listener
{
public:
    // Holds a reference to the caller's log, so the log must outlive the listener.
    explicit RecordingListener(std::vector<std::string>& newLog, const char* newName) : log(newLog), name(newName) {}

    void editorResized(Size<int32_t> size) override
    {
        log.push_back(name + " size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    void parameterChangeStarted(AudioPluginEditor&, int32_t index) override
    {
        log.push_back(name + " begin " + std::to_string(index));
    }
    void parameterChanged(AudioPluginEditor&, int32_t index, double value) override
    {
        // std::to_string on a double prints six decimals, so 0.25 is logged as "0.250000", as the
        // expected strings assume.
        log.push_back(name + " value " + std::to_string(index) + " " + std::to_string(value));
    }
    void parameterChangeEnded(AudioPluginEditor&, int32_t index) override
    {
        log.push_back(name + " end " + std::to_string(index));
    }

private:
    std::vector<std::string>& log;
    std::string name;
};
} // namespace

TEST(AudioPluginEditor, GestureReachesEveryListenerOnceInOrder)
{
    TestPlugin plugin;
    AudioPluginEditor editor(&plugin);
    std::vector<std::string> log;
    RecordingListener first(log, "a");
    RecordingListener second(log, "b");
    editor.addListener(&first);
    editor.addListener(&second);
    // Registers first a second time; the expected log shows "a" once and before "b", so a
    // duplicate add is ignored and keeps the earlier place.
    editor.addListener(&first);

    editor.beginParameterChange(3);
    editor.notifyParameterChanged(3, 0.25);
    editor.endParameterChange(3);

    const std::vector<std::string> expected { "a begin 3", "b begin 3", "a value 3 0.250000", "b value 3 0.250000",
                                              "a end 3", "b end 3" };
    EXPECT_EQ(log, expected);

    log.clear();
    // Once first is removed, only b hears the next gesture step.
    editor.removeListener(&first);
    editor.beginParameterChange(1);
    EXPECT_EQ(log, std::vector<std::string> { "b begin 1" });
}

TEST(AudioPluginEditor, SizeWishReachesListenersOnlyWithNotifyAndLeavesTheEditorAlone)
{
    TestPlugin plugin;
    AudioPluginEditor editor(&plugin);
    editor.setSize(300, 200);
    std::vector<std::string> log;
    RecordingListener listener(log, "a");
    editor.addListener(&listener);

    // With the flag false no listener is told; only the true call below reaches the log.
    editor.notifySizeChanged({ 900, 500 }, false);
    EXPECT_TRUE(log.empty());
    editor.notifySizeChanged({ 900, 500 }, true);
    EXPECT_EQ(log, std::vector<std::string> { "a size 900x500" });
    // The editor keeps the 300 x 200 set above: notifySizeChanged only reports the wish and does
    // not resize the editor.
    EXPECT_EQ(editor.getSize(), (Size<int32_t> { 300, 200 }));
}

TEST(AudioPluginEditor, DeletingOneEditorLeavesTheOthersListed)
{
    TestPlugin plugin;
    auto first = std::make_unique<AudioPluginEditor>(&plugin);
    auto second = std::make_unique<AudioPluginEditor>(&plugin);
    auto third = std::make_unique<AudioPluginEditor>(&plugin);
    // Each editor built on the plugin registers with it, giving three open editors.
    ASSERT_EQ(plugin.getNumOpenEditors(), 3);
    EXPECT_EQ(first->getPlugin(), &plugin);

    // Deleting the middle editor leaves the other two in their original order, first at 0 and
    // third at 1.
    second.reset();
    ASSERT_EQ(plugin.getNumOpenEditors(), 2);
    EXPECT_EQ(plugin.getOpenEditor(0), first.get());
    EXPECT_EQ(plugin.getOpenEditor(1), third.get());

    first.reset();
    third.reset();
    EXPECT_EQ(plugin.getNumOpenEditors(), 0);
}
} // namespace d1framework

namespace d1framework
{
TEST(AudioPluginEditor, AListenerThatRemovesItselfLeavesTheNextOneItsCall)
{
    TestPlugin plugin;
    AudioPluginEditor editor(&plugin);
    std::vector<std::string> log;
    // Removes itself from inside whichever callback it gets; editorResized is passed no editor, so
    // that one uses the stored pointer set in the loop.
    struct Once final : AudioPluginEditor::Listener
    {
        void parameterChangeStarted(AudioPluginEditor& e, int32_t) override { e.removeListener(this); }
        void parameterChanged(AudioPluginEditor& e, int32_t, double) override { e.removeListener(this); }
        void parameterChangeEnded(AudioPluginEditor& e, int32_t) override { e.removeListener(this); }
        void editorResized(Size<int32_t>) override { editor->removeListener(this); }
        AudioPluginEditor* editor = nullptr;
    };
    Once once[4];
    RecordingListener after(log, "a");
    const std::function<void()> steps[] = {
        [&] { editor.notifySizeChanged({ 3, 4 }, true); }, [&] { editor.beginParameterChange(1); },
        [&] { editor.notifyParameterChanged(1, 0.5); }, [&] { editor.endParameterChange(1); }
    };
    // Each round starts with no listeners, adds a fresh Once ahead of after, and fires one kind of
    // notification. If a removal during dispatch made the editor skip the next entry, after would
    // miss that round's line in the log.
    for (int i = 0; i < 4; ++i)
    {
        once[i].editor = &editor;
        editor.addListener(&once[i]);
        editor.addListener(&after);
        steps[i]();
        // Removes after so the next round starts empty again; once[i] has already removed itself.
        editor.removeListener(&after);
    }
    EXPECT_EQ(log, (std::vector<std::string> { "a size 3x4", "a begin 1", "a value 1 0.500000", "a end 1" }));
}
} // namespace d1framework
