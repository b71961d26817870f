/*
 * Tests the platform's class registry, which builds named classes at runtime from a base class, a
 * method table, at most one instance variable and a dealloc callback, plus the retain-counted
 * objects and views made from them. countDealloc records each dealloc and the variable the object
 * held at that moment, so tests can check when destruction happens and with what; numDeallocs is
 * shared by all tests and reset before each check. makeView acts as a component's view factory,
 * and the last test reaches it through D1ViewCreate the way a host would.
 */
#include "platform/ClassRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace d1platform
{
namespace
{
int numDeallocs = 0;
void* variableAtDealloc = nullptr;

void countDealloc(D1ObjectRef object)
{
    ++numDeallocs;
    variableAtDealloc = D1ObjectGetInstanceVariable(object);
}

unsigned interfaceVersion(D1ObjectRef)
{
    return 0;
}

/** A view factory like a component makes: each view holds the unit in its variable. */
D1ClassRef viewClass = nullptr;

// Hands back an autoreleased view carrying the unit, its size and a window value, which the last
// test reads back through the view getters.
D1ObjectRef makeView(D1ObjectRef, AudioUnit unit, double width, double height)
{
    D1ObjectRef view = D1ObjectCreate(viewClass);
    D1ObjectSetInstanceVariable(view, unit);
    D1ViewSetFrameSize(view, width, height);
    D1ViewSetX11Window(view, 0x2A00001);
    return D1ObjectAutorelease(view);
}
} // namespace

TEST(ClassRegistry, ANameIsRegisteredOnce)
{
    D1ClassRef first = D1ClassAllocate("NSObject", "TestOnceClass");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(D1ClassAllocate("NSObject", "TestOnceClass"), nullptr); // taken while being built
    EXPECT_EQ(D1ClassFind("TestOnceClass"), nullptr); // not findable before registration
    D1ClassRegister(first);
    EXPECT_EQ(D1ClassFind("TestOnceClass"), first);
    EXPECT_EQ(D1ClassAllocate("NSObject", "TestOnceClass"), nullptr); // taken for good
    EXPECT_EQ(D1ClassAllocate("NoSuchBase", "TestOtherClass"), nullptr);

    // Classes are named uniquely by counting up until a name is free.
    std::string name;
    D1ClassRef made = nullptr;
    // Counts up from the bare name: 0 tries the name already registered, 1 gives TestOnceClass1.
    for (int counter = 0; made == nullptr; ++counter)
    {
        name = counter == 0 ? "TestOnceClass" : "TestOnceClass" + std::to_string(counter);
        made = D1ClassAllocate("NSObject", name.c_str());
    }
    EXPECT_EQ(name, "TestOnceClass1");
    D1ClassDispose(made);
    EXPECT_NE(made = D1ClassAllocate("NSObject", "TestOnceClass1"), nullptr); // a disposed name is free again
    D1ClassDispose(made);
}

TEST(ClassRegistry, MethodsVariableAndDeallocOfCountedInstances)
{
    D1ClassRef cls = D1ClassAllocate("NSObject", "TestCountedClass");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(D1ClassAddMethod(cls, "interfaceVersion", reinterpret_cast<void*>(&interfaceVersion)));
    // A second method with the same name is refused, and so is a second instance variable.
    EXPECT_FALSE(D1ClassAddMethod(cls, "interfaceVersion", reinterpret_cast<void*>(&interfaceVersion)));
    EXPECT_TRUE(D1ClassAddInstanceVariable(cls, "tandem"));
    EXPECT_FALSE(D1ClassAddInstanceVariable(cls, "second"));
    D1ClassSetDealloc(cls, countDealloc);
    D1ClassRegister(cls);
    // Once registered, the class takes no new methods.
    EXPECT_FALSE(D1ClassAddMethod(cls, "late", reinterpret_cast<void*>(&interfaceVersion)));
    EXPECT_EQ(D1ClassGetMethod(cls, "interfaceVersion"), reinterpret_cast<void*>(&interfaceVersion));
    EXPECT_EQ(D1ClassGetMethod(cls, "description"), nullptr);

    numDeallocs = 0;
    D1ObjectRef object = D1ObjectCreate(cls);
    int component = 0;
    EXPECT_EQ(D1ObjectGetInstanceVariable(object), nullptr);
    D1ObjectSetInstanceVariable(object, &component);
    // Retain makes 2, release returns to 1 without a dealloc, and autorelease defers the last
    // release until the pool drains.
    D1ObjectRetain(object);
    EXPECT_EQ(D1ObjectGetRetainCount(object), 2);
    D1ObjectRelease(object);
    EXPECT_EQ(numDeallocs, 0);
    D1ObjectAutorelease(object);
    EXPECT_EQ(numDeallocs, 0);
    D1AutoreleasePoolDrain();
    EXPECT_EQ(numDeallocs, 1);
    EXPECT_EQ(variableAtDealloc, &component);
}

TEST(ClassRegistry, HostMakesAViewThroughTheFactoryClass)
{
    viewClass = D1ClassAllocate("NSView", "TestViewClass");
    ASSERT_NE(viewClass, nullptr);
    D1ClassAddInstanceVariable(viewClass, "tandem");
    D1ClassSetDealloc(viewClass, countDealloc);
    D1ClassRegister(viewClass);
    EXPECT_TRUE(D1ClassIsKindOf(viewClass, "NSView"));
    D1ClassRef factoryClass = D1ClassAllocate("NSObject", "TestViewFactoryClass");
    D1ClassAddMethod(factoryClass, "uiViewForAudioUnit:withSize:", reinterpret_cast<void*>(&makeView));
    D1ClassRegister(factoryClass);

    AudioUnitCocoaViewInfo info {};
    info.mCocoaAUViewClass[0] = CFSTR("TestViewFactoryClass");
    auto* unit = reinterpret_cast<AudioUnit>(0x1234);
    numDeallocs = 0;
    void* view = D1ViewCreate(unit, &info, 300.0, 200.0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(numDeallocs, 0); // the factory's autorelease was balanced by the host's reference
    EXPECT_EQ(D1ObjectGetRetainCount(static_cast<D1ObjectRef>(view)), 1);
    EXPECT_EQ(D1ViewGetX11Window(view), 0x2A00001u);
    double width = 0.0, height = 0.0;
    D1ViewGetFrameSize(static_cast<D1ObjectRef>(view), &width, &height);
    EXPECT_EQ(width, 300.0);
    EXPECT_EQ(height, 200.0);
    D1ViewRelease(view);
    // Releasing the host's only reference deallocates the view, which still held the unit in its
    // variable.
    EXPECT_EQ(numDeallocs, 1);
    EXPECT_EQ(variableAtDealloc, unit);

    info.mCocoaAUViewClass[0] = CFSTR("NoSuchFactory");
    // A factory class name that was never registered yields no view, and a null view reports
    // window 0.
    EXPECT_EQ(D1ViewCreate(unit, &info, 1.0, 1.0), nullptr);
    EXPECT_EQ(D1ViewGetX11Window(nullptr), 0u);
}
} // namespace d1platform
