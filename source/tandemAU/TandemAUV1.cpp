/*
 * Routes the version-1 component entry calls of the AU instance. Each selector is mapped to the
 * number of 8-byte argument slots it reads, and the block's parameter size is checked against that
 * count. The slots are then decoded as integers, floats, pointers or callbacks and passed to the
 * instance's methods. canDoSelector reports the component-manager selectors from componentVersion
 * to componentOpen plus every routed selector.
 */
#include "tandemAU/TandemAUV1.h"

#include "tandemAU/EntrySupport.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/TandemLog.h"

#include <cstddef>
#include <cstring>

namespace d1tandem
{
namespace
{
namespace selector = d1platform::selector;
namespace status = d1platform::status;

/** How many 8-byte argument slots (after the instance) each routed selector reads. */
int argumentCountOf(SInt16 selector) noexcept
{
    // A selector not listed returns -1, which both canDoSelector and dispatchAUV1Selector treat as
    // not routed.
    switch (selector)
    {
        case selector::initialize:
        case selector::uninitialize:
            return 0;
        case selector::reset:
        case selector::addRenderNotify:
        case selector::removeRenderNotify:
        case selector::scheduleParameters:
            return 2;
        case selector::addPropertyListener:
        case selector::removePropertyListenerWithUserData:
            return 3;
        case selector::getParameter:
        case selector::midiEvent:
            return 4;
        case selector::getPropertyInfo:
        case selector::getProperty:
        case selector::setProperty:
        case selector::setParameter:
        case selector::render:
            return 5;
        default:
            return -1;
    }
}

/** The arguments of a parameter block: argument k (from 1) is the slot after the instance's. */
class Arguments
{
public:
    explicit Arguments(const ComponentParameters& newBlock) : block(newBlock) {}

    // argumentSlot reads slot k of the block; the accessors below only reinterpret its 64 bits.
    std::int64_t slot(int k) const { return argumentSlot(block, k); }
    UInt32 u32(int k) const { return static_cast<UInt32>(slot(k)); }
    // A float argument travels as its 32-bit pattern in the low half of the slot, so the bits are
    // copied rather than converted: a slot holding 0x3F800000 yields 1.0f, where a numeric cast
    // would give 1065353216.0f.
    float f32(int k) const
    {
        const auto bits = static_cast<std::uint32_t>(slot(k));
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    template <typename T>
    T* pointer(int k) const
    {
        // Pointers and callbacks go through intptr_t, so the 64-bit slot becomes an address of the
        // platform's pointer width.
        return reinterpret_cast<T*>(static_cast<std::intptr_t>(slot(k)));
    }
    template <typename Function>
    Function function(int k) const
    {
        return reinterpret_cast<Function>(static_cast<std::intptr_t>(slot(k)));
    }

private:
    const ComponentParameters& block;
};

} // namespace

TandemAUV1::~TandemAUV1()
{
    // Rendering is stopped in the destructor body, which runs before any member or base of the
    // instance is destroyed.
    stopRendering();
    tandemLog("TandemAUV1 %p destroyed", static_cast<void*>(this));
}

bool TandemAUV1::canDoSelector(SInt16 selector) noexcept
{
    return (selector >= selector::componentVersion && selector <= selector::componentOpen)
           || argumentCountOf(selector) >= 0;
}

OSStatus TandemAUV1::dispatchAUV1Selector(const ComponentParameters& block)
{
    const SInt16 what = block.what;
    const int needed = argumentCountOf(what);
    if (needed < 0)
    {
        tandemLog("AU unknown selector: %d", what);
        return status::badComponentSelector;
    }
    // Never read a slot the caller did not fill.
    if (block.paramSize < needed * static_cast<int>(sizeof(std::int64_t)))
        throw MacOSException(status::parameterError);

    // Example of the size check above: render reads five slots and so needs a paramSize of at
    // least 40 bytes; a block of 32 throws parameterError before any slot is read.
    const Arguments a(block);
    switch (what)
    {
        case selector::initialize:
            return initialize();
        case selector::uninitialize:
            return uninitialize();
        case selector::getPropertyInfo:
            getPropertyInfoChecked(a.u32(1), a.u32(2), a.u32(3), a.pointer<UInt32>(4), a.pointer<Boolean>(5));
            return 0;
        case selector::getProperty:
            // getProperty receives the caller's size variable itself, since the pointer returned
            // by required is dereferenced here.
            getProperty(a.u32(1), a.u32(2), a.u32(3), a.pointer<void>(4), *required(a.pointer<UInt32>(5)));
            return 0;
        case selector::setProperty:
            setProperty(a.u32(1), a.u32(2), a.u32(3), a.pointer<const void>(4), a.u32(5));
            return 0;
        case selector::getParameter:
            // Parameter get, set and scheduling return their callee's status directly, while the
            // property and listener calls return 0 once they come back without throwing.
            return AudioUnitGetParameter(a.u32(1), a.u32(2), a.u32(3), a.pointer<AudioUnitParameterValue>(4));
        case selector::setParameter:
            return AudioUnitSetParameter(a.u32(1), a.u32(2), a.u32(3), a.f32(4), a.u32(5));
        case selector::reset:
            return reset(a.u32(1));
        case selector::addPropertyListener:
            addPropertyListener(a.u32(1), a.function<AudioUnitPropertyListenerProc>(2), a.pointer<void>(3));
            return 0;
        case selector::render:
            return render(a.pointer<AudioUnitRenderActionFlags>(1), a.pointer<const AudioTimeStamp>(2), a.u32(3),
                          a.u32(4), a.pointer<AudioBufferList>(5));
        case selector::addRenderNotify:
            addRenderNotify(a.function<AURenderCallback>(1), a.pointer<void>(2));
            return 0;
        case selector::removeRenderNotify:
            removeRenderNotify(a.function<AURenderCallback>(1), a.pointer<void>(2));
            return 0;
        case selector::scheduleParameters:
        {
            return AudioUnitScheduleParameters(a.pointer<const AudioUnitParameterEvent>(1), a.u32(2));
        }
        case selector::removePropertyListenerWithUserData:
            removePropertyListenerWithUserData(a.u32(1), a.function<AudioUnitPropertyListenerProc>(2),
                                               a.pointer<void>(3));
            return 0;
        case selector::midiEvent:
            // The AU order is status, data 1, data 2, offset; the component takes the offset first.
            midiInput(a.u32(4), a.u32(1), a.u32(2), a.u32(3));
            return 0;
        default:
            tandemLog("AU unknown selector: %d", what);
            return status::badComponentSelector;
    }
}

} // namespace d1tandem
