/*
 * Checks the order in which initialiseFramework and shutdownFramework create and release the
 * shared services. An observer hook calls recordStep after each step, and recordStep samples which
 * services are alive into a list of Steps. The fixture installs that observer and a look-and-feel
 * releaser before each test and removes both afterwards. Start-up must make the cursors, fonts and
 * paint context in that order without opening a display. Shutdown must undo them in reverse after
 * releasing the look and feel and the DeletedAtShutdown objects.
 */
#include "framework/gui/FrameworkLifecycle.h"

#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/linux/CursorPeer.h"
#include "framework/gui/linux/X11Display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
/** What was alive just after one step of the start-up or the shutdown. */
struct Step
{
    std::string name;
    bool lookAndFeel;
    bool registeredObject;
    bool paintContext;
    bool fontLibrary;
    bool cursors;

    // Every field takes part, so an expected list fails on any service that is alive at the wrong
    // step.
    bool operator==(const Step& other) const
    {
        return name == other.name && lookAndFeel == other.lookAndFeel && registeredObject == other.registeredObject
               && paintContext == other.paintContext && fontLibrary == other.fontLibrary && cursors == other.cursors;
    }
};

// Lets gtest print both lists readably when EXPECT_EQ on steps fails.
std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << s.name << " {lookAndFeel " << s.lookAndFeel << ", registered " << s.registeredObject
               << ", paintContext " << s.paintContext << ", fonts " << s.fontLibrary << ", cursors " << s.cursors
               << "}";
}

std::vector<Step> recorded;
bool lookAndFeelAlive = false;
bool registeredObjectAlive = false;

// Each flag is read at the moment the framework reports the step, so it shows the state just after
// that step.
void recordStep(const char* name)
{
    recorded.push_back({ name, lookAndFeelAlive, registeredObjectAlive, getSharedPaintContext() != nullptr,
                         FontLibrary::getInstance() != nullptr, Mouse::Cursor::hasStandardCursors() });
}

// Stands in for the real releaser, so the test sees when shutdown drops the look and feel.
void releaseLookAndFeel()
{
    lookAndFeelAlive = false;
}

class RegisteredObject final : public DeletedAtShutdown
{
public:
    RegisteredObject() { registeredObjectAlive = true; }
    ~RegisteredObject() override { registeredObjectAlive = false; }
};

class FrameworkLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recorded.clear();
        // Hooks go in after clearing, so the recording begins empty for each test.
        setFrameworkStepObserver(&recordStep);
        setDefaultLookAndFeelReleaser(&releaseLookAndFeel);
    }

    void TearDown() override
    {
        // Removing the hooks keeps later tests from writing into this file's globals.
        setFrameworkStepObserver(nullptr);
        setDefaultLookAndFeelReleaser(nullptr);
    }
};
} // namespace

TEST_F(FrameworkLifecycleTest, StartUpMakesItsServicesInOrderWithoutTouchingADisplay)
{
    initialiseFramework();
    const std::vector<Step> expected = {
        { "cursors", false, false, false, false, true },
        { "fonts", false, false, false, true, true },
        { "paintContext", false, false, true, true, true },
    };
    // Each step adds one service and keeps the earlier ones, e.g. fonts are made with cursors
    // already present.
    EXPECT_EQ(recorded, expected);
    // Cursors are descriptions until a window shows one; no connection was opened.
    EXPECT_EQ(X11Display::get(), nullptr);
    EXPECT_EQ(CursorPeer::getNumXCursors(), 0);
    // The shared context draws with the default font, made from the library.
    ASSERT_NE(getSharedPaintContext(), nullptr);
    EXPECT_NE(getSharedPaintContext()->getFont().getFace(), nullptr);
    shutdownFramework();
}

TEST_F(FrameworkLifecycleTest, ShutdownReleasesTheLookAndFeelFirstAndTheCursorsLast)
{
    initialiseFramework();
    // Marks a look and feel as held, so the releaser's effect shows in the first shutdown step.
    lookAndFeelAlive = true;
    // Deliberately not deleted here; shutdown is expected to destroy it, which the
    // deletedAtShutdown step records.
    new RegisteredObject();
    // Clearing drops the start-up steps, leaving only those of the shutdown.
    recorded.clear();

    shutdownFramework();
    // The look and feel goes while everything else still lives, then registered objects, then the
    // services in the reverse of their start-up order.
    const std::vector<Step> expected = {
        { "lookAndFeel", false, true, true, true, true },
        { "deletedAtShutdown", false, false, true, true, true },
        { "paintContext", false, false, false, true, true },
        { "fonts", false, false, false, false, true },
        { "cursors", false, false, false, false, false },
    };
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0);

    // A later instance starts the services again.
    initialiseFramework();
    EXPECT_NE(getSharedPaintContext(), nullptr);
    EXPECT_TRUE(Mouse::Cursor::hasStandardCursors());
    shutdownFramework();
}
} // namespace d1framework
