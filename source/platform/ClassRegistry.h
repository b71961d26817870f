#pragma once

// A tiny class registry standing in for classes made at run time: a class has a
// unique name, methods by selector name, at most one pointer-sized instance
// variable and a dealloc hook. Instances are reference-counted; autorelease
// hands one release to the calling thread's pool, drained by
// D1AutoreleasePoolDrain (D1ViewCreate drains its own). Lives in
// d1audiounit.services, so a host finds the classes a component made. Any thread.

#include "platform/AudioUnitInterface.h"
#include "platform/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct D1Class* D1ClassRef;
typedef struct D1Object* D1ObjectRef;
/** Runs when the last reference goes, before the memory is freed. */
typedef void (*D1DeallocProc)(D1ObjectRef object);

/** A new class, not yet registered; null when the name is taken (registered or
    being built) or the superclass is unknown. The built-in superclasses are
    "NSObject" and "NSView" (whose instances carry an X11 window and a frame size). */
D1_AU_EXPORT D1ClassRef D1ClassAllocate(const char* superclassName, const char* name);
/** False when the class is registered already, the selector exists or a pointer is null. */
D1_AU_EXPORT Boolean D1ClassAddMethod(D1ClassRef cls, const char* selector, void* implementation);
/** The one pointer-sized instance variable; false for a second one or after registration. */
D1_AU_EXPORT Boolean D1ClassAddInstanceVariable(D1ClassRef cls, const char* name);
D1_AU_EXPORT void D1ClassSetDealloc(D1ClassRef cls, D1DeallocProc dealloc);
/** Makes the class findable; its definition is fixed from now on. */
D1_AU_EXPORT void D1ClassRegister(D1ClassRef cls);
/** Frees a class that was allocated and never registered; its name is free again. */
D1_AU_EXPORT void D1ClassDispose(D1ClassRef cls);
/** A registered class by name, or null. */
D1_AU_EXPORT D1ClassRef D1ClassFind(const char* name);
D1_AU_EXPORT const char* D1ClassGetName(D1ClassRef cls);
/** The method of the class or of its superclasses, or null. */
D1_AU_EXPORT void* D1ClassGetMethod(D1ClassRef cls, const char* selector);
D1_AU_EXPORT Boolean D1ClassIsKindOf(D1ClassRef cls, const char* ancestorName);

/** A new instance of a registered class with count 1, its variable null. */
D1_AU_EXPORT D1ObjectRef D1ObjectCreate(D1ClassRef cls);
D1_AU_EXPORT D1ObjectRef D1ObjectRetain(D1ObjectRef object);
/** The last release runs the dealloc hooks (the class's, then its superclasses') and frees. */
D1_AU_EXPORT void D1ObjectRelease(D1ObjectRef object);
D1_AU_EXPORT D1ObjectRef D1ObjectAutorelease(D1ObjectRef object);
D1_AU_EXPORT long D1ObjectGetRetainCount(D1ObjectRef object);
D1_AU_EXPORT D1ClassRef D1ObjectGetClass(D1ObjectRef object);
D1_AU_EXPORT void* D1ObjectGetInstanceVariable(D1ObjectRef object);
D1_AU_EXPORT void D1ObjectSetInstanceVariable(D1ObjectRef object, void* value);
/** Releases everything the calling thread autoreleased. */
D1_AU_EXPORT void D1AutoreleasePoolDrain(void);

/** View state of an "NSView" instance. */
D1_AU_EXPORT void D1ViewSetX11Window(D1ObjectRef view, unsigned long window);
D1_AU_EXPORT void D1ViewSetFrameSize(D1ObjectRef view, double width, double height);
D1_AU_EXPORT void D1ViewGetFrameSize(D1ObjectRef view, double* width, double* height);

/** The view factory's method "uiViewForAudioUnit:withSize:". */
typedef D1ObjectRef (*D1ViewFactoryProc)(D1ObjectRef factory, AudioUnit unit, double width, double height);

/** Finds the class named in info, calls its uiViewForAudioUnit:withSize: and
    answers the view retained for the caller, or null. */
D1_AU_EXPORT void* D1ViewCreate(AudioUnit unit, const AudioUnitCocoaViewInfo* info, double width, double height);
/** The view's X11 window (0 when it has none), which the host reparents into its own. */
D1_AU_EXPORT unsigned long D1ViewGetX11Window(void* view);
/** The caller's release of a view from D1ViewCreate. */
D1_AU_EXPORT void D1ViewRelease(void* view);

#ifdef __cplusplus
} // extern "C"
#endif
