#include "framework/gui/VST2Editor.h"

#include "framework/foundation/Logging.h"
#include "framework/foundation/MainLoop.h"
#include "framework/foundation/ScopedAutoreleasePool.h"
#include "framework/gui/Holder.h"
#include "framework/gui/VSyncTimer.h"
#include "framework/plugin/AudioPlugin.h"
#include "framework/plugin/PluginDescription.h"
#include "framework/plugin/VST2EditorFactory.h"

#include <new>

namespace d1framework
{
namespace
{
constexpr int64_t keyBackspace = 0x10000000;
constexpr int64_t keyLeft = 0x10000001;
constexpr int64_t keyRight = 0x10000002;
constexpr int64_t keyUp = 0x10000003;
constexpr int64_t keyDown = 0x10000004;
constexpr int64_t keyControl = 0x10000005;
constexpr int64_t keyOption = 0x10000006;
constexpr int64_t keyShift = 0x10000007;

struct VirtualKey
{
    unsigned char virt;
    int64_t code;
};

// Searched in this order.
constexpr VirtualKey virtualKeys[] = {
    { VKEY_BACK, keyBackspace }, { VKEY_TAB, 9 },        { VKEY_RETURN, 13 },      { VKEY_SPACE, 32 },
    { VKEY_LEFT, keyLeft },      { VKEY_UP, keyUp },     { VKEY_RIGHT, keyRight }, { VKEY_DOWN, keyDown },
    { VKEY_ENTER, 13 },          { VKEY_DELETE, 127 },   { VKEY_SHIFT, keyShift }, { VKEY_CONTROL, keyControl },
    { VKEY_ALT, keyOption },
};

// Some hosts send the minus key as this character.
constexpr int32_t hostMinusCharacter = 189;

bool isLowerCaseLetter(int64_t key) noexcept
{
    return key >= 'a' && key <= 'z';
}

/** Forwards the editor's parameter gestures to the effect. */
class GestureForwarder final : public AudioPluginEditor::Listener
{
public:
    explicit GestureForwarder(VST2EditorHost& effectHost) : host(effectHost) {}

    void parameterChangeStarted(AudioPluginEditor&, int32_t index) override { host.editorParameterChangeStarted(index); }
    void parameterChanged(AudioPluginEditor&, int32_t index, double value) override
    {
        host.editorParameterChanged(index, value);
    }
    void parameterChangeEnded(AudioPluginEditor&, int32_t index) override { host.editorParameterChangeEnded(index); }

private:
    VST2EditorHost& host;
};

/** Holds the forwarder before the editor that points at it is made, and after it is gone. */
struct ForwarderHolder
{
    explicit ForwarderHolder(VST2EditorHost& host) : forwarder(host) {}
    GestureForwarder forwarder;
};

/** The editor object of the VST 2 wrapper, with its gesture forwarder. */
class WrapperEditor final : private ForwarderHolder, public VST2Editor
{
public:
    WrapperEditor(VST2EditorHost& host, AudioPlugin& plugin, AudioEffect& effect)
        : ForwarderHolder(host), VST2Editor(&forwarder, &plugin, &effect)
    {
    }
};
} // namespace

std::unique_ptr<AEffEditor> createVST2Editor(VST2EditorHost& host, AudioPlugin& plugin, AudioEffect& effect)
{
    return std::make_unique<WrapperEditor>(host, plugin, effect);
}

VST2Editor::VST2Editor(AudioPluginEditor::Listener* editorListener, AudioPlugin* owningPlugin,
                       AudioEffect* owningEffect)
    : VST2EditorBase(owningEffect), listener(editorListener), plugin(owningPlugin)
{
    wantsKeys = plugin != nullptr && (plugin->getDescription().flags & PluginDescription::bindingFlag) != 0;
}

VST2Editor::~VST2Editor()
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    close();
    destroyRetiredHolders();
    *lifeToken = nullptr;
}

void VST2Editor::GestureRelay::parameterChangeStarted(AudioPluginEditor& component, int32_t index)
{
    // Noted first: a host that closes the editor inside this call still gets the end.
    (void) editor.openGestures.add(index);
    const HostCallScope hostCall(editor);
    if (editor.listener != nullptr)
        editor.listener->parameterChangeStarted(component, index);
}

void VST2Editor::GestureRelay::parameterChanged(AudioPluginEditor& component, int32_t index, double value)
{
    const HostCallScope hostCall(editor);
    if (editor.listener != nullptr)
        editor.listener->parameterChanged(component, index, value);
}

void VST2Editor::GestureRelay::parameterChangeEnded(AudioPluginEditor& component, int32_t index)
{
    // Struck off first: a host that closes the editor inside this call gets no second end.
    (void) editor.openGestures.removeFirst(index);
    const HostCallScope hostCall(editor);
    if (editor.listener != nullptr)
        editor.listener->parameterChangeEnded(component, index);
}

void VST2Editor::destroyRetiredHolders()
{
    while (!retiredHolders.isEmpty())
    {
        Holder* const retired = retiredHolders[retiredHolders.size() - 1];
        retiredHolders.removeAt(retiredHolders.size() - 1);
        retired->destroy();
    }
}

void VST2Editor::destroyRetiredHoldersAfterThePump()
{
    // Inside a pump, the code under way (the event, timer or posted job that called the host)
    // has returned when the pump does. Outside one, the next idle call or open destroys them.
    if (pumpEndScheduled)
        return;
    const std::shared_ptr<VST2Editor*> editorIfAlive = lifeToken;
    try
    {
        pumpEndScheduled = MainLoop::getInstance().deferToEndOfPump([editorIfAlive] {
            const ScopedLock turn(MainLoop::getInstance().getUILock());
            VST2Editor* const editor = *editorIfAlive;
            if (editor == nullptr)
                return;
            editor->pumpEndScheduled = false;
            if (editor->hostCallDepth == 0)
                editor->destroyRetiredHolders();
        });
    }
    catch (const std::bad_alloc&)
    {
        // The next idle call or open destroys them.
    }
}

void VST2Editor::endOpenGestures(AudioPluginEditor& component)
{
    // The relay strikes each off before the host hears of it, so a host that closes or
    // opens the editor again from inside the call ends nothing twice.
    while (!openGestures.isEmpty())
        relay.parameterChangeEnded(component, openGestures[0]);
}

bool VST2Editor::open(void* parentView)
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    // A second open without a close would leave the first window running against an
    // editor nobody closes: it goes first.
    close();
    if (hostCallDepth == 0)
        destroyRetiredHolders();
    // Without the host's window the editor would become a window of its own.
    if (parentView == nullptr || plugin == nullptr)
        return false;

    // The window is made at the size the editor will have: one made at another size and
    // resized once mapped shows the host a size it did not make room for. When the plug-in
    // can tell that size, the window comes first, so that without an X server (or with the
    // host's window gone) no editor is made for nothing; otherwise the editor comes first
    // and goes again when no window can be made. The peer has said why in the log.
    const Size<int32_t> openingSize = plugin->getEditorOpeningSize();
    const bool sizeKnown = openingSize.width > 0 && openingSize.height > 0;
    AudioPluginEditor* component = nullptr;
    if (sizeKnown)
    {
        setSize(openingSize);
    }
    else
    {
        component = plugin->createEditor();
        if (component == nullptr)
            return false;
        setSize(component->getSize());
    }
    // With the editor as its content from the start, the window is made at the editor's size.
    auto* newHolder = new Holder(*this, plugin, parentView, component, plugin->getDescription().windowStyle);
    if (newHolder->getPeer() == nullptr)
    {
        newHolder->destroy(); // and the editor with it
        return false;
    }
    if (component == nullptr)
    {
        component = plugin->createEditor();
        if (component == nullptr)
        {
            newHolder->destroy();
            return false;
        }
        // Resized below only when the editor turned out otherwise than the plug-in said.
        setSize(component->getSize());
        newHolder->setContent(component);
    }
    holder = newHolder;
    systemWindow = parentView;
    holder->setBounds({ 0, 0 }, getSize());
    component->addListener(&relay);
    plugin->editorOpened(component);
    // The editor's first frame (and what its first update pass prepares) comes with the host's
    // next idle call rather than inside this one: the frame clock starts over.
    VSyncTimer::getInstance().startTimer(VSyncTimer::intervalMs);
    // The first pump of the main loop makes this the thread that runs the editor.
    MainLoop::getInstance().pump();
    return true;
}

void VST2Editor::close()
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    [[maybe_unused]] const ScopedAutoreleasePool pool;
    systemWindow = nullptr;
    if (holder == nullptr)
        return;
    Holder* const closing = holder;
    holder = nullptr;
    if (AudioPluginEditor* component = closing->getContent())
    {
        // Whatever the component does from now on no longer reaches the host.
        component->removeListener(&relay);
        endOpenGestures(*component);
    }
    openGestures.clear();
    if (hostCallDepth > 0)
    {
        // Calls of the editor's component are under way below this one: it must outlive them.
        // A host that closes the editor here may idle it no more, so the window leaves the
        // screen at once and goes as soon as the code under way has returned.
        closing->retire();
        closing->setPeerVisible(false);
        if (retiredHolders.add(closing))
        {
            destroyRetiredHoldersAfterThePump();
            return;
        }
    }
    closing->destroy();
}

bool VST2Editor::getRect(ERect** rect)
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    if (holder == nullptr && plugin != nullptr)
    {
        const Size<int32_t> openingSize = plugin->getEditorOpeningSize();
        if (openingSize.width > 0 && openingSize.height > 0)
            setSize(openingSize);
    }
    return VST2EditorBase::getRect(rect);
}

void VST2Editor::idle()
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    if (hostCallDepth == 0)
        destroyRetiredHolders();
    // The window runs on the pumps of the thread that made it only: a host that idles the
    // editor from another thread alone sees nothing new in it. Said once, for whoever looks.
    if (holder != nullptr && !holder->isOnThisThread() && !idledElsewhereReported)
    {
        idledElsewhereReported = true;
        logMessage("The plug-in's editor is idled on a thread other than the one that opened it: its window is "
                   "drawn and reads its events only on the opening thread's idle calls.");
    }
    MainLoop::getInstance().pump();
}

bool VST2Editor::onKeyDown(VstKeyCode& key)
{
    return translateKey(key, true);
}

bool VST2Editor::onKeyUp(VstKeyCode& key)
{
    return translateKey(key, false);
}

bool VST2Editor::translateKey(const VstKeyCode& key, bool down)
{
    const ScopedLock turn(MainLoop::getInstance().getUILock());
    if (!wantsKeys)
        return false;

    int64_t code = 0;
    if (key.character == hostMinusCharacter)
    {
        code = '-';
    }
    else
    {
        for (const VirtualKey& entry : virtualKeys)
        {
            if (entry.virt == key.virt)
            {
                code = entry.code;
                break;
            }
        }
        if (code == 0)
        {
            const int32_t c = key.character;
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                code = c;
            else
                return false;
        }
    }

    if (heldKeys.contains(keyShift) && isLowerCaseLetter(code))
        code -= 32;

    if (down)
        (void) heldKeys.addIfAbsent(code);
    else
        (void) heldKeys.removeFirst(code);

    if (holder == nullptr)
        return false;
    return down ? holder->keyDown(static_cast<int>(code), 0) : holder->keyUp(static_cast<int>(code), 0);
}
} // namespace d1framework
