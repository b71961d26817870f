#pragma once

#include <cstddef>
#include <cstdint>

class AudioEffect;

/** The editor's rectangle as the host reads it after effEditGetRect. */
struct ERect
{
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

static_assert(sizeof(ERect) == 8);

/** A key event from effEditKeyDown / effEditKeyUp. */
struct VstKeyCode
{
    std::int32_t character;
    unsigned char virt; // a VstVirtualKey, 0 when none
    unsigned char modifier;
};

static_assert(offsetof(VstKeyCode, virt) == 4);
static_assert(offsetof(VstKeyCode, modifier) == 5);

/** Virtual key numbers carried in VstKeyCode::virt. */
enum VstVirtualKey : unsigned char
{
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_RETURN = 4,
    VKEY_SPACE = 7,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_ENTER = 19,
    VKEY_DELETE = 22,
    VKEY_SHIFT = 54,
    VKEY_CONTROL = 55,
    VKEY_ALT = 56,
};

/** The editor interface the effect's dispatcher calls. Owned by its effect
    (AudioEffect::setEditor); called on the host's main thread. The defaults do
    nothing and answer false; open and close only track the host's window. */
class AEffEditor
{
public:
    explicit AEffEditor(AudioEffect* owningEffect = nullptr) : effect(owningEffect) {}
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual AudioEffect* getEffect() { return effect; }
    /** Stores the address of the editor's rectangle through rect; false when there is none. */
    virtual bool getRect(ERect** rect)
    {
        if (rect != nullptr)
            *rect = nullptr;
        return false;
    }
    /** ptr is the host's parent window (an X11 window id). */
    virtual bool open(void* ptr)
    {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}

    // Deprecated editor calls, never sent by the dispatcher.
    virtual void draw(ERect*) {}
    virtual std::int32_t mouse(std::int32_t, std::int32_t) { return 0; }
    virtual std::int32_t key(std::int32_t) { return 0; }
    virtual void top() {}
    virtual void sleep() {}

    virtual bool onKeyDown(VstKeyCode&) { return false; }
    virtual bool onKeyUp(VstKeyCode&) { return false; }
    virtual bool onWheel(float) { return false; }
    virtual bool setKnobMode(std::int32_t) { return false; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
