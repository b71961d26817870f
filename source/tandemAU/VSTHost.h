#pragma once

#include <cstdint>

struct VstTimeInfo;

namespace d1tandem
{
class VSTPlugIn;

/** What a loaded VST 2 effect may ask of its host, answered by the AU component that
    owns the driver. Called on whatever thread the effect calls back on. */
class VSTHost
{
public:
    virtual ~VSTHost() = default;

    /** Writes the vendor name into the effect's buffer (64 characters at most). */
    virtual void getVendor(VSTPlugIn& plugIn, char* text) = 0;
    /** Writes the product name into the effect's buffer (64 characters at most). */
    virtual void getProduct(VSTPlugIn& plugIn, char* text) = 0;
    virtual std::int32_t getVersion(VSTPlugIn& plugIn) = 0;
    virtual bool canDo(VSTPlugIn& plugIn, const char* text) = 0;
    /** The time record, valid until the next processing call; may be null. */
    virtual VstTimeInfo* getTimeInfo(VSTPlugIn& plugIn, std::int32_t flags) = 0;
    virtual void beginEdit(VSTPlugIn& plugIn, std::int32_t index) = 0;
    virtual void automate(VSTPlugIn& plugIn, std::int32_t index, float value) = 0;
    virtual void endEdit(VSTPlugIn& plugIn, std::int32_t index) = 0;
    virtual bool isIOPinConnected(VSTPlugIn& plugIn, bool checkOutputPin, std::int32_t pin) = 0;
    virtual void idle(VSTPlugIn& plugIn) = 0;
    virtual void updateDisplay(VSTPlugIn& plugIn) = 0;
    virtual void resizeWindow(VSTPlugIn& plugIn, std::int32_t width, std::int32_t height) = 0;
};
} // namespace d1tandem
