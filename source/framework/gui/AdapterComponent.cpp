#include "framework/gui/AdapterComponent.h"

#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Resampler.h"
#include "framework/gui/MouseCursor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace d1framework
{
namespace
{
// The resampler's quality argument: an explicit request, which it raises to its least taps.
constexpr int resampleTaps = 1;
// Scaled backdrops an adapter holds: a content may swap between two pictures (the editor's
// mode), and each swap should find its picture made.
constexpr size_t maxHeldBackdrops = 2;
// Beyond this many descendants, resampling around each costs more than it saves.
constexpr int32_t maxBackdropDescendants = 64;
} // namespace

// A backdrop and its resampling to one adapter size. Adapters hold it; the process-wide list
// only finds it, so it goes with the last adapter that holds it.
struct AdapterComponent::ScaledBackdrop
{
    Image source;
    Image scaled;
};

namespace
{
std::mutex sharedBackdropsLock;

template <typename WeakList>
void dropExpiredBackdrops(WeakList& list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }), list.end());
}
} // namespace

std::vector<std::weak_ptr<const AdapterComponent::ScaledBackdrop>>& AdapterComponent::getSharedBackdrops()
{
    static std::vector<std::weak_ptr<const ScaledBackdrop>> list;
    return list;
}

AdapterComponent::AdapterComponent() : container(std::make_unique<ComponentsContainer>(nullptr))
{
    container->addListener(this);
}

AdapterComponent::~AdapterComponent()
{
    container->removeListener(this);
    if (content != nullptr)
        content->removeListener(this);
    content = nullptr;
    container.reset();
}

void AdapterComponent::setComponent(Component* newContent)
{
    if (content != nullptr && content != newContent)
        content->removeListener(this);
    // The old content goes with the root's change; nothing may reach it through this pointer.
    content = nullptr;
    container->setRootComponent(newContent, true, true);
    content = newContent;
    if (content == nullptr)
    {
        contentPicture = Image();
        return;
    }
    container->setSize(content->getSize());
    // A new content of the last one's size must be painted in full all the same.
    container->repaintAll();
    contentPicture = Image(content->getSize());
    content->addListener(this);
}

bool AdapterComponent::hasScale() const noexcept
{
    return content != nullptr && content->getWidth() > 0 && content->getHeight() > 0 && getWidth() > 0
        && getHeight() > 0;
}

Point<int32_t> AdapterComponent::toContent(Point<int32_t> p) const noexcept
{
    if (!hasScale())
        return p;
    return { static_cast<int32_t>(static_cast<double>(p.x) * content->getWidth() / getWidth()),
             static_cast<int32_t>(static_cast<double>(p.y) * content->getHeight() / getHeight()) };
}

Point<int32_t> AdapterComponent::fromContent(Point<int32_t> p) const noexcept
{
    if (!hasScale())
        return p;
    return { static_cast<int32_t>(static_cast<double>(p.x) * getWidth() / content->getWidth()),
             static_cast<int32_t>(static_cast<double>(p.y) * getHeight() / content->getHeight()) };
}

bool AdapterComponent::getScale(double& sx, double& sy) const noexcept
{
    if (!hasScale())
    {
        sx = sy = 1.0;
        return false;
    }
    sx = static_cast<double>(getWidth()) / content->getWidth();
    sy = static_cast<double>(getHeight()) / content->getHeight();
    return true;
}

Rectangle<double> AdapterComponent::contentRectToLocal(Rectangle<int32_t> r) const noexcept
{
    double sx = 1.0;
    double sy = 1.0;
    (void) getScale(sx, sy);
    const double left = r.x * sx;
    const double top = r.y * sy;
    return { left, top, (static_cast<double>(r.x) + r.width) * sx - left,
             (static_cast<double>(r.y) + r.height) * sy - top };
}

void AdapterComponent::contentResized(Component& component)
{
    if (&component != content)
        return;
    container->setSize(content->getSize());
    contentPicture = Image(content->getSize());
}

void AdapterComponent::repaintRequested(Rect area)
{
    if (!hasScale())
        return;
    // Through the component's own repaint, so the area reaches the window's coordinates
    // wherever the adapter lies in its tree.
    repaintArea(Rectangle<double>::toIntEnclosing(contentRectToLocal(area), true));
}

// Scrolled content is painted again rather than copied: the content picture still holds the
// pixels of before the move where they stood, so the area they moved to must be painted anew.
void AdapterComponent::areaScrolled(Rect, Rect destination)
{
    container->repaintArea(destination);
}

void AdapterComponent::blitRequested(Rect, Rect destination)
{
    container->repaintArea(destination);
}

void AdapterComponent::componentBeingDeleted(Component& component)
{
    if (&component != content)
        return;
    content = nullptr;
    contentPicture = Image();
}

void AdapterComponent::componentFocusLost(Component&, Component*) {}

void AdapterComponent::componentResized(Component& component)
{
    contentResized(component);
}

void AdapterComponent::componentMoved(Component&) {}

void AdapterComponent::componentVisibilityChanged(Component&) {}

void AdapterComponent::componentMouseDown(Component&, const MouseEvent&) {}

void AdapterComponent::componentMouseUp(Component&, const MouseEvent&) {}

Mouse::Cursor AdapterComponent::getMouseCursor() const
{
    if (Component* under = container->getComponentAt(contentMousePosition))
        return under->getMouseCursor();
    return Mouse::Cursor();
}

void AdapterComponent::sendToContent(const MouseEvent& event, int32_t kind, int32_t button, bool passWheel)
{
    // Without both sizes there is no scale to map through.
    if (!hasScale())
        return;
    contentMousePosition = toContent({ event.x, event.y });
    container->handleMouseEvent(0, kind, contentMousePosition, button, event.clickCount,
                                passWheel ? event.wheelX : 0.0f, passWheel ? event.wheelY : 0.0f, event.modifiers);
}

void AdapterComponent::mouseMove(const MouseEvent& event)
{
    mousePosition = { event.x, event.y };
    sendToContent(event, ComponentsContainer::mouseMove, 0, false);
}

void AdapterComponent::mouseDrag(const MouseEvent& event)
{
    sendToContent(event, ComponentsContainer::mouseMove, 1, false);
}

void AdapterComponent::mouseDown(const MouseEvent& event)
{
    sendToContent(event, ComponentsContainer::mouseDown, 1, false);
}

void AdapterComponent::mouseUp(const MouseEvent& event)
{
    sendToContent(event, ComponentsContainer::mouseUp, 1, false);
}

void AdapterComponent::mouseEnter(const MouseEvent& event)
{
    sendToContent(event, ComponentsContainer::mouseEnter, 0, true);
}

void AdapterComponent::mouseExit(const MouseEvent& event)
{
    mousePosition = { -1, -1 };
    // Leaving needs no position, so the content hears of it whatever the sizes.
    container->handleMouseEvent(0, ComponentsContainer::mouseExit, contentMousePosition, 0, event.clickCount,
                                event.wheelX, event.wheelY, event.modifiers);
}

bool AdapterComponent::handleMouseWheel(const MouseEvent& event)
{
    sendToContent(event, ComponentsContainer::mouseWheel, 0, true);
    return true;
}

void AdapterComponent::update(Component*, int32_t)
{
    if (content == nullptr)
        return;
    container->setWindow(getWindow());
    container->updateTree();
}

void AdapterComponent::paint(PaintContext& context)
{
    if (!hasScale() || contentPicture.isNull())
        return;
    // The inner container may paint through this very context (the framework shares one):
    // what it changes is put back before the picture is drawn here.
    const int32_t numSaved = context.getNumSavedStates();
    context.saveState();
    if (context.getNumSavedStates() == numSaved)
        return;
    const bool wholeContent = isWholeContentDirty();
    (void) container->paint(reinterpret_cast<uint32_t*>(contentPicture.getLinePointer(0)), contentPicture.getSize(),
                            contentPicture.getStride(), true);
    context.restoreState(true);

    const Rect clip = getIntersection(context.getClipRect(true), { 0, 0, getWidth(), getHeight() });
    if (clip.width < 1 || clip.height < 1)
        return;
    if (contentPicture.getSize() == getSize())
    {
        context.drawImageRect(contentPicture, clip, clip.x, clip.y, 0, 255);
        return;
    }
    if (wholeContent && paintFromBackdrop(context, clip))
        return;
    resampleArea(context, clip);
}

void AdapterComponent::resampleArea(PaintContext& context, Rect area)
{
    if (resampleIntoContext(context, area))
        return;
    if (scaledPicture.getSize() != getSize())
        scaledPicture = Image(getSize());
    (void) resampleImage(contentPicture, scaledPicture, &area, 1, resampleTaps);
    context.drawImageRect(scaledPicture, area, area.x, area.y, 0, 255);
}

bool AdapterComponent::isWholeContentDirty() const
{
    // The region's rectangles do not overlap and lie inside the container.
    RectangleRegion::Iterator rectangles(container->getDirtyRegion());
    int64_t area = 0;
    while (const Rect* r = rectangles.next())
        area += int64_t { r->width } * r->height;
    return area >= int64_t { contentPicture.getWidth() } * contentPicture.getHeight();
}

bool AdapterComponent::paintFromBackdrop(PaintContext& context, Rect clip)
{
    const auto* source = dynamic_cast<const Backdrop*>(content);
    if (source == nullptr || content->getX() != 0 || content->getY() != 0 || Component::getDebugRepaintOverlay() != 0)
        return false;
    const Image backdrop = source->getBackdrop();
    if (backdrop.isNull() || backdrop.getSize() != contentPicture.getSize())
        return false;
    descendantsScratch.clear();
    content->collectDescendants(descendantsScratch);
    if (descendantsScratch.size() > maxBackdropDescendants)
        return false;
    // A size shown once (the first frame, each step of a live resize) is resampled as it
    // stands; a scaled backdrop is made when a whole repaint comes again at the same size.
    const bool sizeSeenBefore = lastWholeRepaintSize == getSize();
    lastWholeRepaintSize = getSize();
    const Image scaled = getScaledBackdrop(backdrop, sizeSeenBefore);
    if (scaled.isNull())
        return false;
    // The content picture holds the backdrop wherever no descendant may have painted in this
    // frame (each paints inside its paint rectangle alone): there the scaled backdrop has the
    // resampled content's pixels. Pixels whose kernels reach a descendant's area are resampled.
    context.drawImageRect(scaled, clip, clip.x, clip.y, 0, 255);
    for (Component* descendant : descendantsScratch)
    {
        const Rect reach = getIntersection(getResamplingReach(descendant->getPaintRectangle()), clip);
        if (reach.width > 0 && reach.height > 0)
            resampleArea(context, reach);
    }
    return true;
}

Component::Rect AdapterComponent::getResamplingReach(Rect contentArea) const noexcept
{
    if (contentArea.width < 1 || contentArea.height < 1)
        return {};
    // Adapter pixel x reads the content pixels from floor(x × scale) − taps / 2 on, taps of
    // them (the resampler's own scale and tap count). The bounds below hold a pixel more on
    // each side than that needs.
    const auto axis = [](int32_t start, int32_t length, int32_t contentSize, int32_t ownSize, int32_t& first,
                         int32_t& end) {
        const float scale = static_cast<float>(contentSize) / static_cast<float>(ownSize);
        const double half = getResamplerTapCount(scale, resampleTaps) / 2;
        const double lowest = std::floor((start - half - 1.0) / scale) - 1.0;
        const double beyond = std::ceil((static_cast<double>(start) + length + half + 2.0) / scale) + 1.0;
        first = static_cast<int32_t>(std::clamp(lowest, 0.0, static_cast<double>(ownSize)));
        end = static_cast<int32_t>(std::clamp(beyond, 0.0, static_cast<double>(ownSize)));
    };
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    axis(contentArea.x, contentArea.width, contentPicture.getWidth(), getWidth(), left, right);
    axis(contentArea.y, contentArea.height, contentPicture.getHeight(), getHeight(), top, bottom);
    return { left, top, right - left, bottom - top };
}

Image AdapterComponent::getScaledBackdrop(const Image& backdrop, bool mayMake)
{
    const auto fits = [&](const ScaledBackdrop& held) {
        return held.source == backdrop && held.scaled.getSize() == getSize();
    };
    for (const auto& held : heldBackdrops)
        if (fits(*held))
            return held->scaled;
    std::shared_ptr<const ScaledBackdrop> found;
    {
        const std::lock_guard<std::mutex> lock(sharedBackdropsLock);
        auto& shared = getSharedBackdrops();
        dropExpiredBackdrops(shared);
        for (const auto& weak : shared)
            if (auto candidate = weak.lock(); candidate != nullptr && fits(*candidate))
            {
                found = std::move(candidate);
                break;
            }
        if (found == nullptr && !mayMake)
            return Image();
        if (found == nullptr)
        {
            // Made once per picture and size in the process, with the resampling the adapter
            // uses itself.
            auto made = std::make_shared<ScaledBackdrop>();
            made->source = backdrop;
            made->scaled = resizeImage(backdrop, getSize(), resampleTaps);
            if (made->scaled.isNull())
                return Image();
            found = std::move(made);
            shared.push_back(found);
        }
    }
    heldBackdrops.erase(std::remove_if(heldBackdrops.begin(), heldBackdrops.end(),
                                       [&](const auto& held) { return held->scaled.getSize() != getSize(); }),
                        heldBackdrops.end());
    if (heldBackdrops.size() >= maxHeldBackdrops)
        heldBackdrops.erase(heldBackdrops.begin());
    heldBackdrops.push_back(found);
    return found->scaled;
}

int32_t AdapterComponent::getNumSharedBackdrops()
{
    const std::lock_guard<std::mutex> lock(sharedBackdropsLock);
    auto& shared = getSharedBackdrops();
    dropExpiredBackdrops(shared);
    return static_cast<int32_t>(shared.size());
}

bool AdapterComponent::resampleIntoContext(PaintContext& context, Rect clip)
{
    // Where the adapter lies wholly inside a top-down buffer, the content is resampled straight
    // into the buffer's pixels (the resampler writes nothing outside the clip): no picture of the
    // adapter's size is kept beside the window's own.
    int32_t stride = 0;
    uint32_t* origin = context.getPixels(stride, true);
    int32_t originX = 0, originY = 0;
    context.getOrigin(originX, originY);
    const Size<int32_t> buffer = context.getSize();
    if (origin == nullptr || stride <= 0 || originX < 0 || originY < 0
        || int64_t { originX } + getWidth() > buffer.width || int64_t { originY } + getHeight() > buffer.height)
        return false;
    const Image target(origin, getWidth(), getHeight(), stride, true);
    if (target.isNull())
        return false;
    scaledPicture = Image();
    return !resampleImage(contentPicture, target, &clip, 1, resampleTaps).isNull();
}
} // namespace d1framework
