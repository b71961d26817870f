/* A small AU component for the host-services tests: one float parameter, Open
   and Close counted, and a factory whose Open fails. Built as TestComponent.so. */

#include "platform/HostServices.h"

#include <stdlib.h>

#define TEST_EXPORT __attribute__((visibility("default")))

/* The plug-in interface is the first member, so the pointer the factory returns and the self
   pointer the host passes back are the same address as the TestInstance, which the methods' casts
   rely on. */
typedef struct
{
    AudioComponentPlugInInterface plugIn;
    const AudioComponentDescription* description;
    AudioComponentInstance instance;
    float value;
    int failsOpen;
} TestInstance;

/* Process-wide counters shared by every instance, never reset; TestComponentGetCounts reads them. */
static int numOpens;
static int numCloses;
static int numLookups;
/* Holds only the result of the most recent Open. */
static int componentSeenInOpen;

static OSStatus testOpen(void* self, AudioComponentInstance instance)
{
    TestInstance* test = (TestInstance*) self;
    ++numOpens;
    test->instance = instance;
    componentSeenInOpen = AudioComponentInstanceGetComponent(instance) != NULL;
    /* An instance from the failing factory is still counted and keeps its instance handle before
       Open reports -10875. */
    return test->failsOpen ? -10875 : 0;
}

static OSStatus testClose(void* self)
{
    ++numCloses;
    /* Close frees the whole record, so no method may use self after it. */
    free(self);
    return 0;
}

static OSStatus testInitialize(void* self)
{
    (void) self;
    return 0;
}

static OSStatus testGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue* value)
{
    (void) element;
    /* Only parameter 0 in scope 0 exists; the element is ignored, so any element reaches the same
       value. */
    if (id != 0 || scope != 0)
        return -10878;
    *value = ((TestInstance*) self)->value;
    return 0;
}

static OSStatus testSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue value, UInt32 bufferOffset)
{
    (void) element;
    (void) bufferOffset;
    if (id != 0 || scope != 0)
        return -10878;
    ((TestInstance*) self)->value = value;
    return 0;
}

static AudioComponentMethod testLookup(SInt16 selector)
{
    /* Every lookup is counted, including selectors that return NULL. */
    ++numLookups;
    switch (selector)
    {
        case 1: return (AudioComponentMethod) testInitialize;
        case 6: return (AudioComponentMethod) testGetParameter;
        case 7: return (AudioComponentMethod) testSetParameter;
        default: return NULL;
    }
}

static AudioComponentPlugInInterface* makeInstance(const AudioComponentDescription* description, int failsOpen)
{
    /* calloc zeroes the record, so a new instance's parameter reads 0.0f until it is set. */
    TestInstance* test = (TestInstance*) calloc(1, sizeof(TestInstance));
    test->plugIn.Open = testOpen;
    test->plugIn.Close = testClose;
    test->plugIn.Lookup = testLookup;
    test->description = description;
    test->failsOpen = failsOpen;
    return &test->plugIn;
}

TEST_EXPORT AudioComponentPlugInInterface* TestComponentFactory(const AudioComponentDescription* description)
{
    /* The two factories differ only in whether Open fails. */
    return makeInstance(description, 0);
}

TEST_EXPORT AudioComponentPlugInInterface* TestComponentFailingFactory(const AudioComponentDescription* description)
{
    return makeInstance(description, 1);
}

TEST_EXPORT void TestComponentGetCounts(int* opens, int* closes, int* lookups, int* sawComponent)
{
    *opens = numOpens;
    *closes = numCloses;
    *lookups = numLookups;
    *sawComponent = componentSeenInOpen;
}
