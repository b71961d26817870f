/*
 * Implements the shared core of an Audio Unit that hosts a VST effect. Construction locates the AU
 * bundle, picks the VST bundle inside it and opens the effect, then checks the effect's pins and
 * builds the buses, buffers, parameter mapping, factory presets and a 25 ms idle timer. A
 * process-wide map from instance handle to component, guarded by one mutex, lets lookUp, isFedBy
 * and isRenderThread reach other units; a torn-down component's entry is nulled, not erased.
 * Control calls that change rendering state take a RenderPause, which biases an atomic render gate
 * and waits for renders to drain, while stopRendering closes that gate for good before uninit
 * frees everything. Counters filled on the render thread are drained and logged by the idle tick.
 */
#include "tandemAU/TandemComponent.h"

#include "tandemAU/CFHolder.h"
#include "tandemAU/ComponentSupport.h"
#include "tandemAU/MacOSException.h"
#include "tandemAU/PresetConverter.h"
#include "tandemAU/TandemException.h"
#include "tandemAU/TandemLog.h"
#include "tandemAU/VSTPlugIn.h"

#include "framework/foundation/LoadedFile.h"
#include "platform/ImageList.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace d1tandem
{
namespace fm = d1platform::fileManager;

namespace
{
/** Handle → component; an entry stays (null) after its component is gone. Instances are
    made, torn down and looked up on any of the host's threads: only under instanceMapLock. */
std::map<AudioComponentInstance, TandemComponent*>& instanceMap()
{
    // A function-local static exists from its first use, whatever the order of static
    // initialization. Entries are never erased, so isKnown stays true for a handle whose component
    // is gone.
    static std::map<AudioComponentInstance, TandemComponent*> map;
    return map;
}

std::mutex& instanceMapLock()
{
    static std::mutex lock;
    return lock;
}

/** The components whose idle tick may run, by a key never used twice, with the thread
    running each one's tick right now. A tick that fires once its component's teardown
    has begun finds no entry and does nothing, and a teardown on another thread than the
    tick's waits for a tick already running: the timer's removal alone does neither. */
struct IdleTicks
{
    // running holds the id of the thread now inside idleTick for this component, or a default id
    // when none is. uninit waits on finished until it is default or its own.
    struct Entry
    {
        TandemComponent* component;
        std::thread::id running;
    };
    std::mutex lock;
    std::condition_variable finished;
    std::map<std::uintptr_t, Entry> entries;
    // Incremented under the lock before each use, so the first key is 1. That leaves 0 free to
    // mean "no entry", which uninit tests through idleKey.
    std::uintptr_t lastKey = 0;
};

IdleTicks& idleTicks()
{
    static IdleTicks ticks;
    return ticks;
}

/** The bias that marks a render gate closed: far below any count of renders. */
constexpr std::int32_t renderGateClosed = -(1 << 30);

// Only a unit of this type may do without a channel configuration, and then only when hostKind is
// not 1.
constexpr OSType musicDevice = 0x61756D75; // 'aumu'
// Passed to vendorSpecific as the index; any non-zero answer marks the effect as offering the
// Tandem extensions.
constexpr std::intptr_t tandemHello = 0x74486921; // 'tHi!'

void check(bool condition, const char* text)
{
    if (!condition)
        throw TandemException(text);
}

/** The pin record the effect fills: its label (64 chars) and then its flags, of which
    bit 1 marks a stereo pin. Room to spare for effects that write more. */
struct PinRecord
{
    // buildBuses forces the last byte to NUL before reading, so a label filling all 64 bytes is
    // cut to 63 characters.
    char label[64];
    std::int32_t flags;
    // Brings the record to 256 bytes in all: 64 + 4 + 188.
    char rest[188];
};
constexpr std::int32_t pinIsStereo = 2;
} // namespace

// Delegates with a null bundle URL, so construct finds the bundle from the loaded image of this
// code.
TandemComponent::TandemComponent(AudioComponentInstance instance, const AudioComponentDescription* description,
                                 const char* name)
    : TandemComponent(instance, description, name, nullptr)
{
}

TandemComponent::TandemComponent(AudioComponentInstance instance, const AudioComponentDescription* description,
                                 const char* name, CFURLRef bundleURL)
    : auComponentInstance(instance), componentDescription(description), componentName(name != nullptr ? name : "")
{
    // A constructor that throws never runs the destructor, so uninit is called here before
    // rethrowing. Each of its steps tests for what it frees, so it copes with any partly built
    // state.
    try
    {
        check(auComponentInstance != nullptr, "auComponentInstance != 0");
        check(componentDescription != nullptr, "componentDescription != 0");
        {
            const std::lock_guard<std::mutex> hold(instanceMapLock());
            // Overwrites any earlier entry for the same handle, including one left null by a
            // torn-down component.
            instanceMap()[auComponentInstance] = this;
        }
        // A placeholder until updateCurrentAUPreset, at the end of construct, reads the effect's
        // current program name.
        currentPresetName = CFStringCreateWithCString(nullptr, "Untitled", kCFStringEncodingMacRoman);
        construct(bundleURL);
    }
    catch (...)
    {
        uninit();
        throw;
    }
}

TandemComponent::~TandemComponent()
{
    uninit();
}

// Null both for an unknown handle and for one whose component has been torn down.
TandemComponent* TandemComponent::lookUp(AudioComponentInstance instance)
{
    const std::lock_guard<std::mutex> hold(instanceMapLock());
    const auto found = instanceMap().find(instance);
    return found != instanceMap().end() ? found->second : nullptr;
}

bool TandemComponent::isKnown(AudioComponentInstance instance)
{
    const std::lock_guard<std::mutex> hold(instanceMapLock());
    return instanceMap().count(instance) != 0;
}

// A depth-first walk from source through each live unit's own sources, returning true on reaching
// this unit. seen stops a cycle from looping, and units that are not in the map, or are torn down,
// are visited but not expanded. Example with this unit A and source B fed by A: pending {B}, B
// expands to {A}, A matches, true.
bool TandemComponent::isFedBy(AudioUnit source) const
{
    // The map's lock keeps every instance met here alive while its connections are read.
    const std::lock_guard<std::mutex> hold(instanceMapLock());
    std::vector<AudioUnit> pending = {source};
    std::vector<AudioUnit> seen;
    while (!pending.empty())
    {
        AudioUnit unit = pending.back();
        pending.pop_back();
        if (unit == auComponentInstance)
            return true;
        if (std::find(seen.begin(), seen.end(), unit) != seen.end())
            continue;
        seen.push_back(unit);
        const auto found = instanceMap().find(unit);
        if (found != instanceMap().end() && found->second != nullptr)
            found->second->appendSourceUnits(pending);
    }
    return false;
}

// Runs once from the constructor, and the order matters. The bundle comes before its configuration
// and resources, the open effect before its pins, and buses before channel configurations. Any
// failure throws, and the constructor's catch tears down what was made so far.
void TandemComponent::construct(CFURLRef givenBundleURL)
{
    // The MIDI queue's records, made once so that rendering never allocates.
    midiEventRecords = std::make_unique<VstMidiEvent[]>(kMaxVSTMIDIEvents);
    // Each queue slot points at its own preallocated record, typed and sized here once, so the
    // slots need no setup at render time.
    for (int i = 0; i < kMaxVSTMIDIEvents; ++i)
    {
        VstMidiEvent& event = midiEventRecords[static_cast<size_t>(i)];
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        vstMidiEvents.events[i] = reinterpret_cast<VstEvent*>(&event);
    }

    CFURLRef bundleURL = givenBundleURL;
    CFHolder ownURL;
    if (bundleURL == nullptr)
    {
        // The bundle that holds this very code: three levels above its executable's own file,
        // links resolved (the image may have been loaded through a link to it, or to a folder
        // of the bundle, placed anywhere).
        const void* ownCode = reinterpret_cast<const void*>(&instanceMap);
        // The address of a function defined in this file stands for this image. Its header is
        // matched against each loaded image's header.
        const void* ownHeader = d1platform::imageHeaderOf(ownCode);
        const auto images = d1platform::listLoadedImages();
        std::string path;
        for (size_t i = 0; i < images.size(); ++i)
        {
            if (images[i].header == ownHeader)
            {
                // The path is capped at 1023 characters.
                path = d1framework::pathOfLoadedFile(ownCode).substr(0, 1023);
                if (!path.empty())
                    tandemLog("Found my image (%s) at %d of %d", path.c_str(), static_cast<int>(i),
                              static_cast<int>(images.size()));
                break;
            }
        }
        // An image missing from the list leaves path empty, as does an empty answer from
        // pathOfLoadedFile; either ends construction.
        check(!path.empty(), "Could not find image for current bundle");
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), false);
        check(url != nullptr, "Could not create URL from file system representation");
        // Three trims take the executable path to the bundle, e.g. X.component/Contents/MacOS/X
        // becomes X.component/Contents/MacOS, then X.component/Contents, then X.component. Each
        // step releases the URL before it, so only the last one is owned when the loop ends.
        for (int i = 0; i < 3; ++i)
        {
            CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
            CFRelease(url);
            url = parent;
            check(url != nullptr, "Could not remove last path component from URL");
        }
        // ownURL releases the computed URL when construct returns or throws, after CFBundleCreate
        // has used it.
        ownURL.reset(url);
        bundleURL = url;
    }
    // auBundleRef must still be unset here.
    check(auBundleRef == nullptr, "auBundleRef == 0");
    auBundleRef = CFBundleCreate(nullptr, bundleURL);
    check(auBundleRef != nullptr, "Could not create bundle from URL");

    // The options read here decide, further on, mono I/O, whether presets are FXB, and whether VST
    // presets are converted automatically.
    options = readConfiguration(auBundleRef);

    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(auBundleRef);
    check(resources != nullptr, "Could not locate resources directory within bundle");
    char resourcesPath[1024] = {};
    const bool gotPath = CFURLGetFileSystemRepresentation(resources, true, reinterpret_cast<UInt8*>(resourcesPath),
                                                          sizeof(resourcesPath));
    CFRelease(resources);
    // Each of the three failures is reported as file-not-found: no path, no file reference, or a
    // path that is not a folder.
    if (!gotPath || fm::makeRef(resourcesPath, resourcesFolder) != 0 || !fm::isFolder(resourcesFolder))
        throw MacOSException(d1platform::fileStatus::fileNotFound);

    CFBundleRef vstBundle = nullptr;
    chooseVSTBundle(vstBundle);
    // The effect is made with the current stream rate and slice size; reallocateIOBuffers below
    // sizes its buffers to the same maxFramesPerSlice.
    vst = std::make_unique<VSTPlugIn>(*this, vstBundle, static_cast<float>(streamFormat.mSampleRate),
                                      static_cast<std::int32_t>(maxFramesPerSlice));
    // chooseVSTBundle returns an owned reference in both of its cases, a retain of the AU bundle
    // or a new bundle, so it is released here once VSTPlugIn has it.
    CFRelease(vstBundle);
    vst->open();

    // Pin counts are bounded by BusLayout::maxChannels before any bus is built from them.
    check(vst->getInputCount() <= BusLayout::maxChannels, "VST has too many inputs");
    check(vst->getOutputCount() <= BusLayout::maxChannels, "VST has too many outputs");
    check(vst->canProcessReplacing(), "VST does not support processReplacing()");

    vstGotTandemExtensions = vst->vendorSpecific(static_cast<std::int32_t>(tandemHello), 0, nullptr, 0.0f) != 0;
    // A tail size of 0 counts as no tail support, and updateTailTime then leaves tailSeconds as it
    // is.
    vstSupportsTail = vst->getTailSize() != 0;
    // The answer of setBypass(false) is taken as whether bypass is supported.
    vstSupportsBypass = vst->setBypass(false);
    const auto supports = [](bool does) { return does ? "supports" : "does not support"; };
    tandemLog("VST %s Tandem extensions", supports(vstGotTandemExtensions));
    tandemLog("VST %s tail size", supports(vstSupportsTail));
    tandemLog("VST %s bypassing", supports(vstSupportsBypass));
    if (vstSupportsTail && vst->dontProcessSilence())
    {
        tandemLog("VST supports tail but has flagged not to process silent input, makes no sense!");
        throw TandemException("VST supports tail but has flagged not to process silent input");
    }

    detectHost();
    static const char* const hostNames[] = {"undetermined", "Logic 7 or older", "GarageBand 4.1 or older",
                                            "Logic 8.0"};
    // hostKind is masked to 0–3 so the index stays within the four names.
    tandemLog("Hosting application: %s", hostNames[hostKind & 3]);
    const OSType type = componentDescription->componentType;
    tandemLog("Component type: %c%c%c%c", static_cast<char>(type >> 24), static_cast<char>(type >> 16),
              static_cast<char>(type >> 8), static_cast<char>(type));
    // For any type other than musicDevice a channel configuration is always required. For a music
    // device it is required only when hostKind is 1, the kind named Logic 7 or older.
    const bool requireNumChannels = type != musicDevice || hostKind == 1;

    buildBuses(requireNumChannels);
    channelInfos = BusLayout::channelConfigurations(inputBuses, outputBuses, options.canDoMonoIO);
    tandemLog("VST has %d inputs and %d outputs configured into %d input buses and %d output buses "
              "(SupportedNumChannels %s)",
              vst->getInputCount(), vst->getOutputCount(), inputBuses.getBusCount(), outputBuses.getBusCount(),
              channelInfos.empty() ? "not supported" : "supported");
    check(!(requireNumChannels && channelInfos.empty()), "VST pins offer no channel configuration");

    reallocateIOBuffers();
    check(parameterMapping == nullptr, "parameterInfos == 0");
    // Sized to the effect's parameter count; setup reads from the resources folder and uses the
    // Tandem extensions if the effect has them.
    parameterMapping = std::make_unique<ParameterMapping>(vst->getParameterCount());
    parameterMapping->setup(resourcesFolder, *vst, vstGotTandemExtensions);

    // The converter works on the opened effect and this component's description. factoryPresets
    // are set up from the resources folder, and VST presets are converted only when the options
    // ask.
    PresetConverter converter(*vst, *componentDescription, options.presetIsFXB);
    factoryPresets.setup(resourcesFolder, converter, options.presetIsFXB);
    if (options.autoConvertPresets)
        converter.convertVSTPresets(componentName);

    // These set the first latency, tail and preset name from the now open effect; whether each
    // changed is not used here.
    updateInitialDelayTime();
    updateTailTime();
    updateCurrentAUPreset();

    check(idleTimerRef == nullptr, "idleTimerRef == 0");
    {
        IdleTicks& ticks = idleTicks();
        const std::lock_guard<std::mutex> hold(ticks.lock);
        // The key is taken under the tick lock and registered before the timer exists, so the
        // first tick already finds its entry. The timer is given the key, never this pointer.
        idleKey = ++ticks.lastKey;
        ticks.entries[idleKey] = IdleTicks::Entry{this, std::thread::id{}};
    }
    // First fires after 0.025 s, then every 0.025 s.
    const OSStatus installed = D1InstallEventLoopTimer(0.025, 0.025, idleTimerCallback,
                                                       reinterpret_cast<void*>(idleKey), &idleTimerRef);
    // If installing fails, the entry registered above stays until uninit, reached through the
    // constructor's catch, erases it.
    if (installed != 0)
        throw MacOSException(installed);
    check(idleTimerRef != nullptr, "idleTimerRef != 0");
}

// With no .vst resource, the AU bundle is itself the effect and is retained. With one, that bundle
// is opened, resolved first if it is an alias. More than one throws. Either way the caller owns
// the bundle returned.
void TandemComponent::chooseVSTBundle(CFBundleRef& vstBundle)
{
    CFArrayRef found = CFBundleCopyResourceURLsOfType(auBundleRef, CFSTR("vst"), nullptr);
    check(found != nullptr, "Could not locate resources of specific type in bundle");
    const CFHolder foundGuard(found);
    const CFIndex count = CFArrayGetCount(found);
    check(count <= 1, "Found more than one VST bundle or alias in resources");
    if (count == 0)
    {
        tandemLog("No VST bundle or alias found in resources, assuming fat AU bundle");
        vstBundle = static_cast<CFBundleRef>(const_cast<void*>(CFRetain(auBundleRef)));
        return;
    }
    auto url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(found, 0));
    char path[1024] = {};
    CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof(path));
    tandemLog("Found VST bundle or alias at %s", path);
    CFHolder resolvedGuard;
    d1platform::FileRef item, target;
    bool isFolder = false, wasAliased = false;
    // If making the reference or resolving it fails, the URL from the array is used unchanged.
    if (fm::makeRef(path, item) == 0 && fm::resolveAlias(item, target, isFolder, wasAliased) == 0)
    {
        CFURLRef resolved = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(target.path.data()), static_cast<CFIndex>(target.path.size()),
            isFolder);
        check(resolved != nullptr, "Could not create URL from FSRef");
        // resolvedGuard keeps the resolved URL alive until after CFBundleCreate; the array's own
        // URL belongs to foundGuard.
        resolvedGuard.reset(resolved);
        url = resolved;
        tandemLog("Resolved alias to %s", target.path.c_str());
    }
    vstBundle = CFBundleCreate(nullptr, url);
    check(vstBundle != nullptr, "Could not locate VST bundle");
}

// hostKind stays 0, undetermined, without a main bundle or a text version string. Otherwise
// detectHostKind decides from the bundle id and the short version. text is reused for both log
// lines, each printed before the next conversion.
void TandemComponent::detectHost()
{
    hostKind = 0;
    CFBundleRef main = CFBundleGetMainBundle();
    tandemLog("Main bundle reference : %p", static_cast<void*>(main));
    if (main == nullptr)
        return;
    CFStringRef identifier = CFBundleGetIdentifier(main);
    char text[256] = {};
    tandemLog("Main bundle id reference : %p = %s", static_cast<const void*>(identifier),
              identifier != nullptr ? cfStringToCString(identifier, text, sizeof(text) - 1) : "?");
    CFTypeRef version = CFBundleGetValueForInfoDictionaryKey(main, CFSTR("CFBundleShortVersionString"));
    const bool versionIsText = version != nullptr && CFGetTypeID(version) == CFStringGetTypeID();
    tandemLog("Main bundle version reference : %p = %s", version,
              versionIsText ? cfStringToCString(static_cast<CFStringRef>(version), text, sizeof(text) - 1) : "?");
    if (versionIsText)
        hostKind = detectHostKind(identifier, static_cast<CFStringRef>(version));
}

// query(input) makes one pin query per direction. Each query fills a zeroed PinRecord through the
// effect; when the effect answers false, the pin is marked unknown and its label and stereo flag
// keep PinInfo's defaults.
void TandemComponent::buildBuses(bool requireNumChannels)
{
    auto query = [this](bool input) {
        return [this, input](std::int32_t pin) {
            PinRecord record{};
            BusLayout::PinInfo info;
            info.known = input ? vst->getInputProperties(pin, reinterpret_cast<VstPinProperties*>(&record))
                               : vst->getOutputProperties(pin, reinterpret_cast<VstPinProperties*>(&record));
            if (info.known)
            {
                record.label[sizeof(record.label) - 1] = '\0';
                info.label = record.label;
                // Example: flags 3 has bit 1 set, so the pin is stereo; flags 1 does not, so it is
                // not.
                info.isStereo = (record.flags & pinIsStereo) != 0;
            }
            return info;
        };
    };
    // A layout that leaves pins without a bus would route audio to the wrong channels.
    if (!inputBuses.build(vst->getInputCount(), requireNumChannels, query(true)))
    {
        tandemLog("Invalid VST input count");
        throw TandemException("Invalid VST input count");
    }
    if (!outputBuses.build(vst->getOutputCount(), requireNumChannels, query(false)))
    {
        tandemLog("Invalid VST output count");
        throw TandemException("Invalid VST output count");
    }
}

// count is the larger of the two pin counts: 2 inputs and 6 outputs give 6 buffers of
// maxFramesPerSlice floats each.
void TandemComponent::reallocateIOBuffers()
{
    // Made in full before the old ones go, so a failed allocation leaves them in place.
    const std::int32_t count = std::max(vst->getInputCount(), vst->getOutputCount());
    std::vector<std::unique_ptr<float[]>> buffers;
    buffers.reserve(static_cast<size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        buffers.push_back(std::make_unique<float[]>(maxFramesPerSlice));
    // After the swap the old buffers sit in the local vector and are freed when it goes out of
    // scope.
    ioBuffers.swap(buffers);
}

// Follows the effect's resumed state: initialize resumes it and uninitialize suspends it.
bool TandemComponent::isInitialized() const
{
    return vst != nullptr && vst->isResumed();
}

// True only when the new value differs from the stored one; the new value is stored either way.
bool TandemComponent::updateInitialDelayTime()
{
    const double latency = secondsOfSamples(vst->getInitialDelay(), streamFormat.mSampleRate);
    const bool changed = latency != latencySeconds;
    latencySeconds = latency;
    return changed;
}

bool TandemComponent::updateTailTime()
{
    // Without tail support tailSeconds keeps its value and no change is reported.
    if (!vstSupportsTail)
        return false;
    const double tail = secondsOfSamples(static_cast<double>(vst->getTailSize()), streamFormat.mSampleRate);
    const bool changed = tail != tailSeconds;
    tailSeconds = tail;
    return changed;
}

// An unchanged name, compared exactly, leaves everything as is. A new name replaces the stored
// string and sets currentPresetNumber to -1, marking a user preset rather than a numbered one.
bool TandemComponent::updateCurrentAUPreset()
{
    char name[32] = {};
    vst->getCurrentProgramName(name);
    CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman);
    // A name that cannot be converted gives null, and nothing changes.
    if (text == nullptr)
        return false;
    if (currentPresetName != nullptr && CFStringCompare(text, currentPresetName, 0) == kCFCompareEqualTo)
    {
        CFRelease(text);
        return false;
    }
    if (currentPresetName != nullptr)
        CFRelease(currentPresetName);
    currentPresetName = text;
    currentPresetNumber = -1;
    tandemLog("Updated current preset to user preset named %s", name);
    return true;
}

// The call is first logged or counted, then renders are paused, and only then is the effect
// resumed if it is not already, so a second initialize just returns noError. A render thread that
// cannot take the pause gets cannotDoInCurrentContext instead of waiting.
OSStatus TandemComponent::initialize()
{
    if (!noteCallOnRenderThread("kAudioUnitInitializeSelect"))
        tandemLog("AU kAudioUnitInitializeSelect");
    const RenderPause pause(*this);
    if (!pause.isHeld())
        return d1platform::status::cannotDoInCurrentContext;
    if (vst->isResumed())
        return d1platform::status::noError;
    // MIDI sent to the stopped unit belongs to no run.
    midiQueue.discard();
    vst->resume();
    // Latency, tail and MIDI interest are read again after each resume, as reset does too.
    updateLatencyAndTail();
    wantsMidi = vst->wantsMidi();
    // Output held from before belongs to the effect's previous run (or to buffers since made anew).
    lastRenderSampleTime = unsetSampleTime;
    return d1platform::status::noError;
}

// Suspends only a resumed effect, so repeated calls do no more; queued MIDI is dropped in both
// cases.
OSStatus TandemComponent::uninitialize()
{
    if (!noteCallOnRenderThread("kAudioUnitUninitializeSelect"))
        tandemLog("AU kAudioUnitUninitializeSelect");
    const RenderPause pause(*this);
    if (!pause.isHeld())
        return d1platform::status::cannotDoInCurrentContext;
    if (vst->isResumed())
        vst->suspend();
    midiQueue.discard();
    return d1platform::status::noError;
}

// The scope is checked before the call is noted or renders are paused. Only a resumed effect is
// cycled through suspend and resume; a stopped one just loses its queue and its held render time.
OSStatus TandemComponent::reset(AudioUnitScope scope)
{
    if (scope != d1platform::scope::global)
        return d1platform::status::invalidScope;
    if (!noteCallOnRenderThread("kAudioUnitResetSelect"))
        tandemLog("AU kAudioUnitResetSelect");
    const RenderPause pause(*this);
    if (!pause.isHeld())
        return d1platform::status::cannotDoInCurrentContext;
    // Notes still queued were meant for the effect as it was before.
    midiQueue.discard();
    if (vst->isResumed())
    {
        vst->suspend();
        vst->resume();
        updateLatencyAndTail();
        wantsMidi = vst->wantsMidi();
    }
    lastRenderSampleTime = unsetSampleTime;
    return d1platform::status::noError;
}

// Sets destroyWhenRendered and answers true only when called on the thread inside this unit's
// render; anywhere else it answers false and sets nothing.
bool TandemComponent::destroyAfterOwnRender()
{
    // Only this thread ever marks the unit as rendered on it.
    if (renderingNow.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    destroyWhenRendered.store(true, std::memory_order_release);
    return true;
}

// True inside any render on this thread, since rendersOnThisThread is per thread and not per unit,
// or on the thread recorded as this unit's render thread.
bool TandemComponent::onRenderThread() const
{
    return rendersOnThisThread > 0 || renderThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool TandemComponent::isRenderThread()
{
    // A render in progress is one of a unit that lives (its teardown waits for it). The
    // map's lock keeps every unit met here alive while its render thread is read.
    const std::lock_guard<std::mutex> hold(instanceMapLock());
    return std::any_of(instanceMap().begin(), instanceMap().end(), [](const auto& entry) {
        return entry.second != nullptr && entry.second->onRenderThread();
    });
}

// Counts and remembers the call only on the render thread and answers whether it did, so callers
// log only off that thread. call is kept as a pointer for the idle tick to read later, so it must
// outlive that read, as a string literal does.
bool TandemComponent::noteCallOnRenderThread(const char* call)
{
    if (!onRenderThread())
        return false;
    lastCallOnRenderThread.store(call, std::memory_order_relaxed);
    callsOnRenderThread.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// As noteCallOnRenderThread, with the refusal's status kept beside its name.
bool TandemComponent::noteRefusalOnRenderThread(const char* call, OSStatus status)
{
    if (!onRenderThread())
        return false;
    lastRefusalOnRenderThread.store(call, std::memory_order_relaxed);
    lastRefusalStatusOnRenderThread.store(status, std::memory_order_relaxed);
    refusalsOnRenderThread.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// key is the idleKey, looked up under the tick lock. running is set before idleTick and cleared
// after it, and notify_all wakes a teardown waiting in uninit. If the entry was erased meanwhile,
// the clear is skipped.
void TandemComponent::idleTimerCallback(D1EventLoopTimerRef, void* key)
{
    // The host's idle thread is the one that writes the log: the lines made on its other
    // threads since the last tick go out now.
    writeQueuedTandemLog();
    IdleTicks& ticks = idleTicks();
    const auto at = reinterpret_cast<std::uintptr_t>(key);
    TandemComponent* self = nullptr;
    {
        const std::lock_guard<std::mutex> hold(ticks.lock);
        const auto found = ticks.entries.find(at);
        if (found == ticks.entries.end())
            return; // its component is being torn down
        found->second.running = std::this_thread::get_id();
        self = found->second.component;
    }
    // Runs outside the lock, so a teardown on this thread from inside the tick can take the lock
    // in uninit.
    self->idleTick();
    {
        const std::lock_guard<std::mutex> hold(ticks.lock);
        if (const auto found = ticks.entries.find(at); found != ticks.entries.end())
            found->second.running = std::thread::id{};
    }
    ticks.finished.notify_all();
}

void TandemComponent::idleTick()
{
    // Reported here rather than where they happen: a flood must cost neither the sender
    // nor the render thread a line per event (nor a cycle or a peer's wrong silence flag
    // a line per block).
    if (const std::uint32_t dropped = droppedMidiEvents.exchange(0); dropped > 0)
        tandemLog("Too many MIDI events received: %u dropped (more than %d before a render)",
                  static_cast<unsigned>(dropped), kMaxVSTMIDIEvents);
    if (const std::uint32_t refused = refusedRenders.exchange(0); refused > 0)
        tandemLog("AURender called while the unit renders already (a connection cycle, or a second render thread): "
                  "%u times",
                  static_cast<unsigned>(refused));
    if (const std::uint32_t blocks = inputFlaggedSilentOverSignal.exchange(0); blocks > 0)
        tandemLog("Input was flagged silent when signal was not (may be bug in signal source): %u times",
                  static_cast<unsigned>(blocks));
    if (const std::uint32_t blocks = outputClaimedSilentOverSignal.exchange(0); blocks > 0)
        tandemLog("SY vendor-specific callback 'tO00' returned true (output silent) when output was not silent: "
                  "%u times",
                  static_cast<unsigned>(blocks));
    // For each kind, the count is reset to zero and logged with the last two values the render
    // recorded; which values a message uses depends on the kind.
    for (int kind = 0; kind < numWrongRenderKinds; ++kind)
    {
        WrongRenders& wrong = wrongRenders[static_cast<size_t>(kind)];
        const std::uint32_t wrongCount = wrong.count.exchange(0);
        if (wrongCount == 0)
            continue;
        const auto count = static_cast<unsigned>(wrongCount);
        const auto first = static_cast<unsigned>(wrong.lastValues[0].load(std::memory_order_relaxed));
        const auto second = static_cast<unsigned>(wrong.lastValues[1].load(std::memory_order_relaxed));
        switch (static_cast<WrongRender>(kind))
        {
        case WrongRender::invalidBus:
            tandemLog("AURender called for an invalid bus (%u): %u times", first, count);
            break;
        case WrongRender::tooManyFrames:
            tandemLog("AURender called for an unexpected large number of frames (expected max %u, got %u): %u times",
                      first, second, count);
            break;
        case WrongRender::wrongChannelCount:
            tandemLog("AURender called for an unexpected number of output channels (expected %u, got %u): %u times",
                      first, second, count);
            break;
        case WrongRender::invalidFlags:
            tandemLog("Invalid 'ioActionFlags' on call to AURender: %u times", count);
            break;
        }
    }
    if (const std::uint32_t calls = callsOnRenderThread.exchange(0); calls > 0)
    {
        const char* last = lastCallOnRenderThread.load(std::memory_order_relaxed);
        tandemLog("AU calls on the render thread: %u (the last: %s)", static_cast<unsigned>(calls),
                  last != nullptr ? last : "?");
    }
    if (const std::uint32_t refusals = refusalsOnRenderThread.exchange(0); refusals > 0)
    {
        const char* last = lastRefusalOnRenderThread.load(std::memory_order_relaxed);
        tandemLog("AU calls refused on the render thread: %u (the last: %s, status %d)",
                  static_cast<unsigned>(refusals), last != nullptr ? last : "?",
                  static_cast<int>(lastRefusalStatusOnRenderThread.load(std::memory_order_relaxed)));
    }
    // The effect's idle runs after all reports; only std::exception is caught.
    try
    {
        vst->idle();
    }
    catch (const std::exception& e)
    {
        tandemLog("Idle failed, caught exception: %s", e.what());
    }
}

// Takes the component's pauseLock, adds renderGatePaused to the gate so new renders stop entering,
// then checks the gate's render-count bits. held records success, and the destructor removes the
// bias only when it is set; turn keeps pauseLock until the pause is destroyed.
TandemComponent::RenderPause::RenderPause(TandemComponent& paused)
    : turn(paused.pauseLock, std::defer_lock), component(paused)
{
    // Renders are counted in the low bits, whatever the teardown's bias above them.
    constexpr auto renderCount = static_cast<std::uint32_t>(renderGatePaused - 1);
    const auto rendersInProgress = [this] {
        return (static_cast<std::uint32_t>(component.renderGate.load(std::memory_order_acquire)) & renderCount) != 0;
    };
    if (rendersOnThisThread > 0)
    {
        // A render thread never waits: not for the render that is calling (that would
        // be for ever), nor for another control call or another thread's render (which
        // may itself be waiting for this thread's render). With nothing to wait for,
        // the call runs at once: no render of this unit is in progress.
        if (!turn.try_lock())
            return;
        // Bias first, then look: a render that enters after this sees the bias, and one already
        // inside shows in the count. If any render is inside, the bias is undone and held stays
        // false.
        component.renderGate.fetch_add(renderGatePaused, std::memory_order_acq_rel);
        if (rendersInProgress())
        {
            component.renderGate.fetch_sub(renderGatePaused, std::memory_order_acq_rel);
            turn.unlock();
            return;
        }
        held = true;
        return;
    }
    // Off the render thread: wait for any other pause to finish, then yield until every render
    // already inside has left.
    turn.lock();
    component.renderGate.fetch_add(renderGatePaused, std::memory_order_acq_rel);
    while (rendersInProgress())
        std::this_thread::yield();
    held = true;
}

// The body runs before turn is destroyed, so the bias is gone before pauseLock is released to the
// next pause.
TandemComponent::RenderPause::~RenderPause()
{
    if (held)
        component.renderGate.fetch_sub(renderGatePaused, std::memory_order_acq_rel);
}

// Per thread, not per unit: a render of any unit on this thread counts. The initial-exec TLS model
// avoids a lookup function call on each access.
thread_local std::int32_t TandemComponent::rendersOnThisThread __attribute__((tls_model("initial-exec"))) = 0;

// The bias is added only while the gate is non-negative, so a second call adds nothing. Then it
// spins until the gate equals renderGateClosed, meaning no render is inside. Example: gate 2
// becomes 2 − 2^30; once both renders leave it is −2^30 and the loop ends.
void TandemComponent::stopRendering()
{
    // A render already past the gate finishes on what it has; any later one is refused.
    std::int32_t gate = renderGate.load(std::memory_order_relaxed);
    while (gate >= 0 && !renderGate.compare_exchange_weak(gate, gate + renderGateClosed, std::memory_order_acq_rel))
    {
    }
    while (renderGate.load(std::memory_order_acquire) != renderGateClosed)
        std::this_thread::yield();
}

// The order is: stop renders, null the map entry, end idle ticks and remove the timer, detach the
// view, then free the preset name, mapping, effect, buffers and bundle. Each step tests for what
// it frees, so uninit runs after a failed construction as well as from the destructor.
void TandemComponent::uninit()
{
    stopRendering();
    if (auComponentInstance != nullptr)
    {
        const std::lock_guard<std::mutex> hold(instanceMapLock());
        const auto found = instanceMap().find(auComponentInstance);
        // Only an entry still pointing at this component is nulled; a handle already taken by a
        // newer component keeps its entry.
        if (found != instanceMap().end() && found->second == this)
            found->second = nullptr;
    }
    if (idleKey != 0)
    {
        // A tick running on another thread ends first; one running on this thread is the
        // caller of this teardown (a host disposing from inside a call of the tick).
        IdleTicks& ticks = idleTicks();
        std::unique_lock<std::mutex> hold(ticks.lock);
        const auto found = ticks.entries.find(idleKey);
        ticks.finished.wait(hold, [&] {
            return found->second.running == std::thread::id{} || found->second.running == std::this_thread::get_id();
        });
        ticks.entries.erase(found);
        // Reset so a second uninit skips this block.
        idleKey = 0;
    }
    if (idleTimerRef != nullptr)
    {
        // A failed removal is logged rather than thrown, since uninit runs from the destructor.
        const OSStatus removed = D1RemoveEventLoopTimer(idleTimerRef);
        if (removed != 0)
            tandemLog("Could not remove the idle timer (status %d)", static_cast<int>(removed));
        idleTimerRef = nullptr;
    }
    if (cocoaView != nullptr)
    {
        // A view that outlives this component must not reach back into it.
        D1ObjectSetInstanceVariable(cocoaView, nullptr);
        cocoaView = nullptr;
    }
    if (currentPresetName != nullptr)
    {
        CFRelease(currentPresetName);
        currentPresetName = nullptr;
    }
    parameterMapping.reset();
    vst.reset();
    ioBuffers.clear();
    if (auBundleRef != nullptr)
        VSTPlugIn::releaseVSTBundle(auBundleRef);
}

// Throws unless plugIn is this component's own effect.
void TandemComponent::checkCaller(const VSTPlugIn& plugIn) const
{
    check(&plugIn == vst.get(), "&plugIn == vst");
}

// Does only the caller check; the periodic work is done in idleTick.
void TandemComponent::idle(VSTPlugIn& plugIn)
{
    checkCaller(plugIn);
}
} // namespace d1tandem
