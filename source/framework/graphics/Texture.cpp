/*
 * Keeps a texture's released state and its link to the owning context. drawAt turns a placement,
 * scale and angle into the four quad corners passed to draw.
 */
#include "framework/graphics/Texture.h"

#include "framework/graphics/RenderingContext.h"

#include <cmath>

namespace d1framework
{
Texture::Texture(RenderingContext* newOwner, int32_t newWidth, int32_t newHeight, uint32_t newFlags) noexcept
    : owner(newOwner), width(newWidth), height(newHeight), flags(newFlags)
{
}

void Texture::release()
{
    if (released != 0)
        return;
    // The flag is set before releaseResources, so a second call, including one made during
    // release, returns at once.
    released = 1;
    releaseResources();
    if (owner != nullptr)
        owner->removeTexture(this);
}

void Texture::detachFromOwner() noexcept
{
    // Unlike release, this frees no GPU objects and does not call removeTexture.
    released = 1;
    owner = nullptr;
}

void Texture::drawAt(double x, double y, double scale, float alpha, double angle)
{
    const double w = width;
    const double h = height;
    // Scaling keeps the centre fixed: w = 100 at scale 0.5 gives left = x + 25 and right = x + 75.
    const double left = x + (w - w * scale) * 0.5;
    const double top = y + (h - h * scale) * 0.5;
    const double right = left + w * scale;
    const double bottom = top + h * scale;
    double corners[8] = { left, top, right, top, right, bottom, left, bottom };
    if (angle != 0.0)
    {
        const double centreX = (left + right) * 0.5;
        const double centreY = (top + bottom) * 0.5;
        const double s = std::sin(angle);
        const double c = std::cos(angle);
        // Each corner is turned by angle about the quad's centre.
        for (int i = 0; i < 8; i += 2)
        {
            const double dx = corners[i] - centreX;
            const double dy = corners[i + 1] - centreY;
            corners[i] = centreX + dx * c - dy * s;
            corners[i + 1] = centreY + dx * s + dy * c;
        }
    }
    const double source[4] = { 0.0, 0.0, w, h };
    draw(source, corners, alpha);
}
} // namespace d1framework
