#include "tandemAU/TandemComponent.h"

#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include "framework/gui/linux/X11ViewWindow.h"

#include <cstdio>
#include <ctime>

namespace d1tandem
{
namespace
{
using d1framework::X11ViewWindow;

// The view classes, made once per process on the main thread and shared by every instance.
D1ClassRef viewFactoryClass = nullptr;
D1ClassRef viewClass = nullptr;

unsigned interfaceVersion(D1ObjectRef)
{
    return 0;
}

CFStringRef description(D1ObjectRef)
{
    return CFSTR("Editor");
}

D1ObjectRef uiViewForAudioUnit(D1ObjectRef, AudioUnit unit, double, double)
{
    // The size is the editor's business: the view takes the size the editor reports.
    TandemComponent* component = TandemComponent::lookUp(unit);
    if (component == nullptr)
    {
        // An unknown unit, or one already closed: its component is gone.
        tandemLog("No component for AudioUnit %p: no Cocoa view", static_cast<void*>(unit));
        return nullptr;
    }
    return component->createView();
}

void viewDealloc(D1ObjectRef view)
{
    // A view that outlived its component finds its variable cleared and only lets go of its window.
    if (auto* component = static_cast<TandemComponent*>(D1ObjectGetInstanceVariable(view)))
        component->dropView();
    X11ViewWindow::destroy(D1ViewGetX11Window(view));
}

unsigned long long hostClockTicks()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
}

/** A new, not yet registered class under the first free name of the pattern, counting
    from counter (which is left past the number used). */
D1ClassRef allocateClass(const char* superclass, const char* pattern, unsigned long long& counter)
{
    // Another plug-in of this kind in the process may hold the same names: count up until one is free.
    for (int attempt = 0; attempt < 4096; ++attempt)
    {
        char name[64];
        std::snprintf(name, sizeof(name), pattern, counter++);
        tandemLog("Allocated Cocoa class: %s", name);
        if (D1ClassRef made = D1ClassAllocate(superclass, name))
            return made;
    }
    throw TandemException("Could not allocate a Cocoa class");
}

void makeViewClasses()
{
    if (viewFactoryClass != nullptr)
        return;
    unsigned long long counter = hostClockTicks();
    D1ClassRef factory = allocateClass("NSObject", "TandemViewFactory%llx", counter);
    D1ClassAddMethod(factory, "interfaceVersion", reinterpret_cast<void*>(&interfaceVersion));
    D1ClassAddMethod(factory, "description", reinterpret_cast<void*>(&description));
    D1ClassAddMethod(factory, "uiViewForAudioUnit:withSize:", reinterpret_cast<void*>(&uiViewForAudioUnit));
    D1ClassRef view = nullptr;
    try
    {
        view = allocateClass("NSView", "TandemView%llx", counter);
    }
    catch (...)
    {
        D1ClassDispose(factory);
        throw;
    }
    D1ClassAddInstanceVariable(view, "tandem");
    D1ClassSetDealloc(view, viewDealloc);
    D1ClassRegister(factory);
    D1ClassRegister(view);
    viewFactoryClass = factory;
    viewClass = view;
}
} // namespace

void TandemComponent::getCocoaViewInfo(AudioUnitCocoaViewInfo& info)
{
    makeViewClasses();
    CFURLRef bundleURL = CFBundleCopyBundleURL(auBundleRef);
    CFStringRef className = CFStringCreateWithCString(nullptr, D1ClassGetName(viewFactoryClass), kCFStringEncodingUTF8);
    if (bundleURL == nullptr || className == nullptr)
    {
        if (bundleURL != nullptr)
            CFRelease(bundleURL);
        if (className != nullptr)
            CFRelease(className);
        throw TandemException("Could not describe the Cocoa view");
    }
    info.mCocoaAUViewBundleLocation = bundleURL;
    info.mCocoaAUViewClass[0] = className;
}

D1ObjectRef TandemComponent::createView()
{
    tandemLog("void TandemComponent::createView()");
    D1ObjectRef view = nullptr;
    bool openedEditor = false;
    try
    {
        if (!vst->hasEditor())
            throw TandemException("vst->hasEditor()");
        if (cocoaView != nullptr)
            dropView();
        if (viewClass == nullptr)
            throw TandemException("viewClass != 0");
        const unsigned long window = X11ViewWindow::create(100, 100);
        if (window == 0)
        {
            tandemLog("No X display: no Cocoa view is made");
            return nullptr;
        }
        view = D1ObjectCreate(viewClass);
        if (view == nullptr)
        {
            X11ViewWindow::destroy(window);
            throw TandemException("Could not create the Cocoa view");
        }
        D1ViewSetX11Window(view, window);
        D1ViewSetFrameSize(view, 100.0, 100.0);
        D1ObjectSetInstanceVariable(view, this);

        vst->openEditor(window);
        openedEditor = true;
        std::int32_t width = 0;
        std::int32_t height = 0;
        vst->getEditorDimensions(width, height);
        D1ViewSetFrameSize(view, width, height);
        X11ViewWindow::resize(window, width, height);
        cocoaView = view;
        return D1ObjectAutorelease(view);
    }
    catch (const std::exception& e)
    {
        tandemLog("Caught exception when creating Cocoa view: %s", e.what());
    }
    catch (...)
    {
        tandemLog("Caught general exception when creating Cocoa view");
    }
    // Nothing of a failed view stays behind: no open editor, no view pointer, no window.
    if (openedEditor && vst->isEditorOpen())
    {
        try
        {
            vst->closeEditor();
        }
        catch (...)
        {
        }
    }
    if (view != nullptr)
    {
        D1ObjectSetInstanceVariable(view, nullptr);
        D1ObjectRelease(view);
    }
    return nullptr;
}

void TandemComponent::dropView()
{
    tandemLog("void TandemComponent::dropView()");
    try
    {
        if (!vst->hasEditor())
            throw TandemException("vst->hasEditor()");
        if (!vst->isEditorOpen())
            throw TandemException("vst->isEditorOpen()");
        vst->closeEditor();
    }
    catch (const std::exception& e)
    {
        tandemLog("Caught exception when dropping Cocoa view: %s", e.what());
    }
    catch (...)
    {
        tandemLog("Caught general exception when dropping Cocoa view");
    }
    // Even when closing failed the view lets go of this component, so that neither
    // reaches the other after one of them is gone.
    if (cocoaView != nullptr)
    {
        D1ObjectSetInstanceVariable(cocoaView, nullptr);
        cocoaView = nullptr;
    }
}
} // namespace d1tandem
