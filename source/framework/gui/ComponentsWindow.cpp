#include "framework/gui/ComponentsWindow.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/Resampler.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/TextureSurface.h"
#include "framework/gui/Component.h"

#include <GL/gl.h>

#include <algorithm>

namespace d1framework
{
namespace
{
bool hasPixels(Size<int32_t> size) noexcept
{
    return size.width > 0 && size.height > 0;
}

// Every button the platform reports, released in this order when the window lets go.
constexpr int allButtons[] = { Window::buttonLeft, Window::buttonOther, Window::buttonRight };
} // namespace

ComponentsWindow::ComponentsWindow(Rectangle<int> bounds, uint32_t newStyle, const String& title, void* parentView)
    : Window(bounds, newStyle, title, parentView), container(std::make_unique<ComponentsContainer>(this))
{
    container->setCanBlit((getStyle() & styleContainerCanBlit) != 0);
    container->addListener(this);
    container->setDisplayScale(getDisplayScale());
    // The peer reported its size while the window was being made, before this part existed.
    ComponentsWindow::resized(getSizeInPixels());
}

ComponentsWindow::~ComponentsWindow()
{
    container->removeListener(this);
    setDestroying(true);
    surface.reset();
    contentSurface.reset();
    container.reset();
}

void ComponentsWindow::setContentComponent(Component* component, bool deleteOld)
{
    container->setRootComponent(component, true, deleteOld);
    if (component == nullptr)
        return;
    if ((getStyle() & styleScaleContent) != 0)
    {
        container->setSize(component->getSize());
        resized(component->getSize());
    }
}

void ComponentsWindow::backingScaleChanged(double, double)
{
    container->setDisplayScale(getDisplayScale());
}

bool ComponentsWindow::isInterestedInFileDrag(Point<int> position, const std::vector<String>& files)
{
    GrowableArray<const String*> list;
    for (const String& file : files)
        (void) list.add(&file);
    return container->isInterestedInFileDrag(position, list);
}

bool ComponentsWindow::filesDropped(Point<int> position, const std::vector<String>& files)
{
    GrowableArray<const String*> list;
    for (const String& file : files)
        (void) list.add(&file);
    return container->filesDropped(position, list);
}

bool ComponentsWindow::toContainer(Point<int> position, Point<int32_t>& out) const
{
    const Size<int> pixels = getSizeInPixels();
    // Without pixels there is no scale to convert by.
    if (!hasPixels(pixels))
        return false;
    const Size<int32_t> units = container->getSize();
    out.x = static_cast<int32_t>(int64_t { position.x } * units.width / pixels.width);
    out.y = static_cast<int32_t>(int64_t { position.y } * units.height / pixels.height);
    return true;
}

void ComponentsWindow::mouseEvent(int source, int kind, Point<int> position, int button, int numClicks,
                                  float wheelX, float wheelY, int modifiers)
{
    Point<int32_t> inContainer;
    if (toContainer(position, inContainer))
        container->handleMouseEvent(source, kind, inContainer, button, numClicks, wheelX, wheelY, modifiers);
}

void ComponentsWindow::resized(Size<int>)
{
    // The platform may have dropped or moved what the window showed.
    presentAfterResize();
    const bool scaled = (getStyle() & styleScaleContent) != 0;
    if (!scaled)
        container->setSize(getSizeInPixels());
    else if (Component* root = container->getRootComponent())
        container->setSize(root->getSize());
    if ((getStyle() & styleRecreateSurfaceOnResize) != 0)
    {
        if (!scaled)
            container->repaintAll();
        surface.reset();
    }
}

void ComponentsWindow::tick()
{
    container->updateTree();
}

void ComponentsWindow::render()
{
    if ((getStyle() & styleOpenGL) != 0)
        renderOpenGLFrame();
    else if ((getStyle() & styleSoftware) != 0)
        paintAndPresent();
}

bool ComponentsWindow::isFrameNeeded()
{
    // Without pixels there is nothing to show; getting some is a resize, which presents.
    const Size<int> pixels = getSizeInPixels();
    if (!hasPixels(pixels))
        return false;
    if (presentsPending > 0 || (getStyle() & stylePresentEveryFrame) != 0 || surface == nullptr
        || surface->getSize() != pixels)
        return true;
    if (auto* textureSurface = dynamic_cast<TextureSurface*>(surface.get()))
        if (!textureSurface->isUsable())
            return true;
    if ((getStyle() & styleScaleContent) != 0)
    {
        const Component* root = container->getRootComponent();
        if (root != nullptr && hasPixels(root->getSize())
            && (contentSurface == nullptr || contentSurface->getSize() != root->getSize()))
            return true;
    }
    return !container->getDirtyRegion().isEmpty() || !container->getPendingRegion().isEmpty();
}

void ComponentsWindow::exposed(Rectangle<int>)
{
    presentsPending = std::max(presentsPending, 1);
}

void ComponentsWindow::presentAfterResize()
{
    // An OpenGL driver may take the window's new size only at the swap after the change
    // (Mesa's software path does): that frame goes out at the old size, the next one is right.
    presentsPending = std::max(presentsPending, getRenderingContext() != nullptr ? 2 : 1);
}

void ComponentsWindow::presented()
{
    if (presentsPending > 0)
        --presentsPending;
}

bool ComponentsWindow::keyDown(int key, int nativeKey)
{
    return container->keyDown(key, nativeKey);
}

bool ComponentsWindow::keyUp(int key, int nativeKey)
{
    return container->keyUp(key, nativeKey);
}

void ComponentsWindow::focusLost(int flag)
{
    if (flag != 0)
        return;
    // A release lands where the press was last seen.
    if (releaseHeldButtons(container->getLastMousePosition(0)))
        container->setFocus(nullptr);
}

void ComponentsWindow::mouseExited(Point<int> position)
{
    Point<int32_t> inContainer;
    if (!toContainer(position, inContainer))
    {
        setMouseLocked(false);
        return;
    }
    (void) releaseHeldButtons(inContainer);
}

bool ComponentsWindow::releaseHeldButtons(Point<int32_t> position)
{
    // A press that ends without its release must not leave the pointer hidden and held.
    setMouseLocked(false);
    // A component's up may delete this window (and its container).
    const WeakReference<ComponentsContainer> watched(container.get());
    for (int button : allButtons)
    {
        container->handleMouseEvent(0, mouseUp, position, button, 0, 0.0f, 0.0f, 0);
        if (watched.wasDeleted())
            return false;
    }
    return true;
}

void ComponentsWindow::repaintRequested(Rectangle<int32_t>) {}

void ComponentsWindow::areaScrolled(Rectangle<int32_t> source, Rectangle<int32_t> destination)
{
    moveSurfacePixels(source, destination);
}

void ComponentsWindow::blitRequested(Rectangle<int32_t> source, Rectangle<int32_t> destination)
{
    moveSurfacePixels(source, destination);
}

void ComponentsWindow::moveSurfacePixels(Rectangle<int32_t> source, Rectangle<int32_t> destination)
{
    // A texture surface moves its picture and what the display shows together. The others
    // (memory, the peer's software surface, the scaled content's picture) cannot move
    // pixels: the destination is painted again instead.
    auto* textureSurface = dynamic_cast<TextureSurface*>(surface.get());
    if (textureSurface != nullptr && (getStyle() & styleScaleContent) == 0)
    {
        textureSurface->scroll(source, { destination.x, destination.y });
        // The texture moved; what the screen shows follows with the next frame.
        presentsPending = std::max(presentsPending, 1);
    }
    else
        container->repaintArea(destination);
}

//==============================================================================
bool ComponentsWindow::mustPutWholePicture() const
{
    return presentsPending > 0 && dynamic_cast<const TextureSurface*>(surface.get()) == nullptr;
}

std::unique_ptr<Surface> ComponentsWindow::makeSurface(Size<int32_t> pixelSize)
{
    const uint32_t style = getStyle();
    int32_t kind = 4;
    if ((style & styleOpenGL) != 0)
        kind = 1;
    else if ((style & styleSoftware) != 0)
        kind = 2;
    else if ((style & styleSurfaceKind3) != 0)
        kind = 3;
    if (kind == 4)
        return nullptr;
    if (kind != 2)
    {
        RenderingContext* context = getRenderingContext();
        if (context != nullptr && !context->isReleased())
            return createSurface(context, kind, pixelSize);
    }
    // No OpenGL for this window: its peer presents the pixels.
    return createSoftwareSurface(pixelSize);
}

void ComponentsWindow::renderOpenGLFrame()
{
    auto* context = dynamic_cast<OpenGLContext*>(getRenderingContext());
    if (context == nullptr || context->isReleased())
    {
        paintAndPresent();
        return;
    }
    if (!context->makeCurrent())
        return;
    const Size<int> pixels = getSizeInPixels();
    context->setSize(pixels.width, pixels.height);
    glEnable(GL_SCISSOR_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, pixels.width, pixels.height, 0.0, 0.0, 1.0);
    glViewport(0, 0, pixels.width, pixels.height);
    glScissor(0, 0, pixels.width, pixels.height);
    glEnable(GL_BLEND);
    // The window's texture holds premultiplied pixels: their colour already carries alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    paintAndPresent();
    context->flush();
}

void ComponentsWindow::paintAndPresent()
{
    container->beforeRender();
    const Size<int> pixelSize = getSizeInPixels();
    bool fresh = false;
    if (surface != nullptr && hasPixels(pixelSize) && surface->getSize() != pixelSize)
        surface.reset();
    // A texture whose context released everything shows nothing any more: start again.
    if (auto* textureSurface = dynamic_cast<TextureSurface*>(surface.get()))
        if (!textureSurface->isUsable())
            surface.reset();
    if (surface == nullptr && hasPixels(pixelSize))
    {
        surface = makeSurface(pixelSize);
        fresh = surface != nullptr;
        if (fresh)
            presentAfterResize();
    }
    if (surface == nullptr)
    {
        container->afterRender();
        return;
    }

    if ((getStyle() & styleScaleContent) != 0)
    {
        paintScaledContent(fresh);
        return;
    }

    // A new surface starts blank: all of it is painted.
    if (fresh)
        container->repaintAll();
    const Size<int32_t> surfaceSize = surface->getSize();
    const Rectangle<int32_t> whole { 0, 0, surfaceSize.width, surfaceSize.height };
    if ((getStyle() & stylePresentEveryFrame) == 0 && container->getDirtyRegion().isEmpty()
        && container->getPendingRegion().isEmpty())
    {
        // Nothing changed, but the screen may have lost the picture: a surface that only
        // puts what it is given puts all of it, a texture is drawn whole anyway.
        if (mustPutWholePicture())
            surface->flush(&whole, 1);
        surface->draw();
        presented();
        container->clearDirty();
        container->afterRender();
        return;
    }
    int32_t stride = 0;
    if (uint32_t* pixels = surface->lockPixels(&stride))
        (void) container->paint(pixels, surfaceSize, stride, false);
    if (mustPutWholePicture())
    {
        surface->flush(&whole, 1);
    }
    else
    {
        container->getPendingRegion().getRectangles(presentRects);
        surface->flush(presentRects.begin(), presentRects.size());
    }
    surface->draw();
    presented();
    container->clearDirty();
    container->afterRender();
}

void ComponentsWindow::paintScaledContent(bool surfaceIsFresh)
{
    const Component* root = container->getRootComponent();
    const Size<int32_t> contentSize = root != nullptr ? root->getSize() : Size<int32_t> {};
    if (!hasPixels(contentSize))
    {
        container->afterRender();
        return;
    }
    if (contentSurface == nullptr || contentSurface->getSize() != contentSize)
    {
        contentSurface = createSurface(nullptr, 0, contentSize);
        container->repaintAll();
    }
    int32_t contentStride = 0;
    uint32_t* contentPixels = contentSurface->lockPixels(&contentStride);
    int32_t windowStride = 0;
    uint32_t* windowPixels = surface->lockPixels(&windowStride);
    if (contentPixels == nullptr || windowPixels == nullptr)
    {
        container->clearDirty();
        container->afterRender();
        return;
    }
    (void) container->paint(contentPixels, contentSize, contentStride, false);
    container->getPendingRegion().getRectangles(presentRects);

    const Size<int32_t> windowSize = surface->getSize();
    const Rectangle<int32_t> whole { 0, 0, windowSize.width, windowSize.height };
    targetRects.clear();
    if (surfaceIsFresh)
    {
        (void) targetRects.add(whole);
    }
    else
    {
        const double scaleX = static_cast<double>(windowSize.width) / contentSize.width;
        const double scaleY = static_cast<double>(windowSize.height) / contentSize.height;
        for (const Rectangle<int32_t>& r : presentRects)
        {
            const Rectangle<double> scaled { r.x * scaleX, r.y * scaleY, r.width * scaleX, r.height * scaleY };
            const Rectangle<int32_t> target = getIntersection(Rectangle<double>::toIntEnclosing(scaled, true), whole);
            if (target.width > 0 && target.height > 0)
                (void) targetRects.add(target);
        }
    }
    const bool putWhole = mustPutWholePicture();
    if (!targetRects.isEmpty())
    {
        const Image content(contentPixels, contentSize.width, contentSize.height, contentStride, true);
        const Image window(windowPixels, windowSize.width, windowSize.height, windowStride, true);
        (void) resampleImage(content, window, targetRects.begin(), targetRects.size(), -1);
        if (!putWhole)
            surface->flush(targetRects.begin(), targetRects.size());
    }
    // The screen may have lost the picture: what the window's pixels hold is put again.
    if (putWhole)
        surface->flush(&whole, 1);
    // Shows the picture: the GPU surfaces draw their texture; the others do nothing here.
    surface->draw();
    presented();
    container->clearDirty();
    container->afterRender();
}
} // namespace d1framework
