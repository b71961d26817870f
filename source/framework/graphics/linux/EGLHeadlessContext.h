#pragma once

#include "framework/graphics/linux/NativeGLContext.h"

#include <memory>

namespace d1framework
{
/** A desktop-GL (compatibility profile) context through EGL without any display server:
    Mesa's surfaceless platform, else the first EGL device, else the default display. It
    draws into an off-screen pbuffer of a fixed size, or into no surface at all when the
    implementation offers no pbuffer. For tests, benchmarks and off-screen drawing.
    Owned by its OpenGLContext; main thread only. */
class EGLHeadlessContext final : public NativeGLContext
{
public:
    /** Null, with a log line naming the failing step, when EGL cannot give a context. */
    static std::unique_ptr<EGLHeadlessContext> create(int32_t width, int32_t height);
    ~EGLHeadlessContext() override;

    EGLHeadlessContext(const EGLHeadlessContext&) = delete;
    EGLHeadlessContext& operator=(const EGLHeadlessContext&) = delete;

    Api getApi() const noexcept override { return Api::egl; }
    bool makeCurrent() override;
    bool isCurrent() const override;
    /** glFlush: a pbuffer has no second buffer to swap. */
    void present() override;
    bool isDoubleBuffered() const noexcept override { return false; }
    void* getProcAddress(const char* name) const override;
    Size<int32_t> getDrawableSize() const override { return size; }

    /** True when it draws into a pbuffer (glReadPixels of the default framebuffer works). */
    bool hasSurface() const noexcept { return surface != nullptr; }

private:
    EGLHeadlessContext() = default;

    void* display = nullptr;
    void* surface = nullptr;
    void* context = nullptr;
    Size<int32_t> size;
};
} // namespace d1framework
