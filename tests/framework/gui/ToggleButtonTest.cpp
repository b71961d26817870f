/*
 * Checks ToggleButton through a test widget tree: radio groups, notifications, the on threshold of
 * setValue, disabled clicks, and drawing with and without a filmstrip. RadioFixture puts four
 * buttons in a RecordingParent. Its RecordingListener logs "<text> on" or "<text> off", and the
 * parent logs "parent <text>" from childClicked, both into one log, so their relative order is
 * checked.
 */
#include "framework/gui/ToggleButton.h"

#include "framework/graphics/ImagePixels.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class RecordingListener final : public ToggleButton::Listener
{
public:
    explicit RecordingListener(std::vector<std::string>& newLog) : log(newLog) {}
    void toggleStateChanged(ToggleButton& button) override
    {
        log.push_back(button.getText().toUTF8() + std::string(button.getToggleState() ? " on" : " off"));
    }

private:
    std::vector<std::string>& log;
};

class RecordingParent final : public Component
{
public:
    explicit RecordingParent(std::vector<std::string>& newLog) : log(newLog) {}
    void childClicked(Component* child, int32_t) override
    {
        // The cast holds because every child the fixture adds is a ToggleButton.
        log.push_back(std::string("parent ") + static_cast<ToggleButton*>(child)->getText().toUTF8());
    }

private:
    std::vector<std::string>& log;
};

// Three buttons of radio group 1 side by side at x 0, 20, 40 (each 20 x 20), and one without
// a group at x 60, inside a parent that records child clicks.
struct RadioFixture
{
    RadioFixture()
    {
        parent = tree.add(new RecordingParent(log), 0, 0, 100, 20);
        const char* names[] = { "a", "b", "c", "free" };
        for (int i = 0; i < 4; ++i)
        {
            buttons[i] = new ToggleButton(names[i]);
            parent->addAndMakeVisible(buttons[i]);
            buttons[i]->setBounds(20 * i, 0, 20, 20, true);
            buttons[i]->setRadioGroupId(i < 3 ? 1 : -1);
            buttons[i]->addListener(&listener);
        }
    }

    // States in button order a, b, c, free, matching the tables' vectors.
    std::vector<bool> states() const
    {
        std::vector<bool> result;
        for (ToggleButton* b : buttons)
            result.push_back(b->getToggleState());
        return result;
    }

    WidgetTree tree;
    std::vector<std::string> log;
    RecordingListener listener { log };
    RecordingParent* parent = nullptr;
    ToggleButton* buttons[4] = {};
};
} // namespace

TEST(ToggleButton, RadioGroupSwitchesTheOthersOffSilently)
{
    RadioFixture f;
    const struct
    {
        int clickX;
        std::vector<bool> states;
        std::vector<std::string> log;
    } steps[] = {
        { 10, { true, false, false, false }, { "a on", "parent a" } },
        { 10, { true, false, false, false }, {} }, // a selected radio button stays on
        { 30, { false, true, false, false }, { "b on", "parent b" } },
        { 70, { false, true, false, true }, { "free on", "parent free" } },
        { 70, { false, true, false, false }, { "free off", "parent free" } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.clickX);
        f.log.clear();
        f.tree.click(s.clickX, 10);
        EXPECT_EQ(f.states(), s.states);
        EXPECT_EQ(f.log, s.log);
    }
    EXPECT_EQ(f.buttons[0]->getAnimationValue(), 0.0f);
    EXPECT_EQ(f.buttons[1]->getAnimationValue(), 1.0f);
}

TEST(ToggleButton, SettingTheSameStateChangesNothing)
{
    const struct
    {
        bool initial;
        // Animation values between 0 and 1 make any reset by the repeated set show.
        float animation;
    } cases[] = { { false, 0.25f }, { true, 0.75f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.initial);
        RadioFixture f;
        ToggleButton& button = *f.buttons[3];
        button.setToggleState(c.initial, false);
        button.setAnimationValue(false, c.animation);
        f.log.clear();

        button.setToggleState(c.initial, true);
        // 0.9 maps to on and 0.1 to off, each the state already held, so neither call notifies or
        // touches the animation.
        button.setValue(c.initial ? 0.9 : 0.1, true);
        EXPECT_EQ(button.getToggleState(), c.initial);
        EXPECT_EQ(button.getAnimationValue(), c.animation);
        EXPECT_TRUE(f.log.empty());
    }
}

TEST(ToggleButton, ValueIsOnFromOneHalfAndDisabledButtonsIgnoreClicks)
{
    RadioFixture f;
    ToggleButton& button = *f.buttons[3];
    // The threshold is inclusive: 0.5 reads back as 1.0, while 0.4999 reads back as 0.0.
    button.setValue(0.5, false);
    EXPECT_EQ(button.getValue(), 1.0);
    button.setValue(0.4999, false);
    EXPECT_EQ(button.getValue(), 0.0);

    button.setEnabled(false, false);
    f.tree.click(70, 10);
    EXPECT_FALSE(button.getToggleState());
}

TEST(ToggleButton, FilmstripShowsTheLastFrameWhenOnAndWithoutOneTheLookAndFeelDraws)
{
    ToggleButton button("mode");
    button.setBounds(0, 0, 2, 2, false);
    // Two 2 x 2 frames stacked vertically; rows 2 and 3, the second frame, get their own colour.
    Image strip(2, 4);
    fillImage(strip, 0xff0000ffu);
    for (int x = 0; x < 2; ++x)
        for (int y = 2; y < 4; ++y)
            setPixel(strip, x, y, 0xff00ff00u);
    button.setImage(strip, 2);
    // Off shows the first frame; on shows the last.
    EXPECT_EQ(pixelAt(button.renderToImage(), 0, 0), 0xff0000ffu);
    button.setToggleState(true, false);
    EXPECT_EQ(pixelAt(button.renderToImage(), 0, 0), 0xff00ff00u);

    // Without a filmstrip the box is drawn: orange inside a grey frame when on.
    button.setImage(Image(), 2);
    button.setBounds(0, 0, 20, 20, false);
    const Image drawn = button.renderToImage();
    // (10, 10) lies inside the box and (10, 0) on its frame's top edge.
    EXPECT_EQ(pixelAt(drawn, 10, 10), 0xffffa500u);
    EXPECT_EQ(pixelAt(drawn, 10, 0), 0xff646464u);
}
} // namespace d1framework

namespace d1framework
{
TEST(ToggleButton, AListenerThatRemovesItselfLeavesTheNextOneItsCall)
{
    RadioFixture f;
    struct Once final : ToggleButton::Listener
    {
        void toggleStateChanged(ToggleButton& button) override { button.removeListener(this); }
    } once;
    f.buttons[3]->removeListener(&f.listener);
    f.buttons[3]->addListener(&once);
    f.buttons[3]->addListener(&f.listener);
    f.buttons[3]->setToggleState(true, true);
    // "parent free" shows that setToggleState with notification also reaches the parent's
    // childClicked, without any click.
    EXPECT_EQ(f.log, (std::vector<std::string> { "free on", "parent free" }));
}
} // namespace d1framework
