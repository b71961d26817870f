/*
 * Wraps a platform GL context (a GLX window or EGL off-screen) as a RenderingContext. create()
 * takes ownership of the native context and runs setUp, which loads entry points, sets
 * fixed-function state, records the texture size limit and the program current at set-up,
 * registers the context in a process-wide list and builds the circle shader. Each drawing method
 * makes the native context current through a ScopedCurrentGLContext for that call only, and draws
 * nothing when that fails. Clip rectangles are kept top-down and flipped against the height given
 * to setSize, because GL's scissor box counts from the bottom.
 */
#include "framework/graphics/OpenGLContext.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/GLSLProgram.h"
#include "framework/graphics/OpenGLTexture.h"
#include "framework/graphics/linux/EGLHeadlessContext.h"
#include "framework/graphics/linux/GLXWindowContext.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

#include <cstdlib>

namespace d1framework
{
namespace
{
// Every live context, so that the current one can be found from the platform's.
GrowableArray<OpenGLContext*>& liveContexts()
{
    // A function-local static built on first use: setUp adds entries, the destructor removes them,
    // and getCurrent scans them in order.
    static GrowableArray<OpenGLContext*> contexts;
    return contexts;
}

// Passes the radius, the centre and the untransformed vertex position to the fragment stage, so
// the distance is measured in the same coordinates as the centre.
const char* const circleVertexSource = R"(
attribute float radiusIn;
attribute vec2 centerIn;
varying vec4 vColor;
varying vec4 vPos;
varying float r;
varying vec2 cnt;
void main()
{
    r = radiusIn;
    cnt = centerIn;
    vColor = gl_Color;
    vPos = gl_Vertex;
    gl_Position = ftransform();
}
)";

// Keeps full alpha inside the radius and fades it over a one-pixel band: smoothstep rises from 0
// to 1 between r − 0.5 and r + 0.5 and alpha is scaled by sqrt(1 − a), so at dist = r it is scaled
// by sqrt(0.5) ≈ 0.71, and beyond r + 0.5 it is 0.
const char* const circleFragmentSource = R"(
varying vec4 vColor;
varying vec4 vPos;
varying float r;
varying vec2 cnt;
void main()
{
    gl_FragColor = vColor;
    float dx = vPos.x - cnt.x;
    float dy = vPos.y - cnt.y;
    float dist = sqrt(dx * dx + dy * dy);
    float a = smoothstep(r - 0.5, r + 0.5, dist);
    gl_FragColor.a *= sqrt(1.0 - a);
}
)";

// These are the attribute indexes requested when the circle program is linked, and setUp still
// reads the actual locations back afterwards.
constexpr GLuint radiusLocation = 1;
constexpr GLuint centreLocation = 2;

// Converts 0–255 channels to the 0–1 floats that glColor4f takes, without premultiplying them.
void setColour(Colour colour)
{
    glColor4f(colour.getRed() / 255.0f, colour.getGreen() / 255.0f, colour.getBlue() / 255.0f,
              colour.getAlpha() / 255.0f);
}
} // namespace

std::unique_ptr<OpenGLContext> OpenGLContext::create(std::unique_ptr<NativeGLContext> native)
{
    if (native == nullptr)
        return nullptr;
    std::unique_ptr<OpenGLContext> context(new OpenGLContext(std::move(native)));
    // When setUp fails, the unique_ptr destroys the context, so the destructor's releaseAll and
    // live-list removal run.
    if (!context->setUp())
        return nullptr;
    return context;
}

OpenGLContext::OpenGLContext(std::unique_ptr<NativeGLContext> newNative) : native(std::move(newNative))
{
    // Cached as a byte so isDoubleBuffered need not ask the native context.
    doubleBuffered = native->isDoubleBuffered() ? 1 : 0;
}

bool OpenGLContext::setUp()
{
    // Makes this context current for the set-up and gives the caller's context back at scope exit;
    // entry points are loaded only once the context is active.
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive() || !functions.load(*native))
        return false;
    viewportSize = { 0, 0 };
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    GLint maxSize = 0;
    // Read once here while the context is current.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize = maxSize;
    // A context that cannot be registered is treated as failed, since getCurrent could never find
    // it.
    if (!liveContexts().add(this))
        return false;
    // Records whichever program was bound at set-up; useProgram(null) returns to it.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    defaultProgram = program;

    const GLSLProgram::AttributeBinding bindings[] = { { radiusLocation, "radiusIn" }, { centreLocation, "centerIn" } };
    circleProgram = std::make_unique<GLSLProgram>(*this, circleVertexSource, circleFragmentSource, bindings, 2);
    // A shader that fails to build is dropped, so fillCircle draws a plain rectangle and both
    // attribute locations stay at −1.
    if (!circleProgram->isValid())
        circleProgram.reset();
    else
    {
        radiusAttribute = functions.getAttribLocation(circleProgram->getProgram(), "radiusIn");
        centreAttribute = functions.getAttribLocation(circleProgram->getProgram(), "centerIn");
    }
    // Starts with no GLSLProgram selected, so the first useProgram with a non-null program issues
    // the GL call.
    currentProgram = nullptr;
    return true;
}

OpenGLContext::~OpenGLContext()
{
    // Textures are released first, then the circle program, while the context is still in the live
    // list.
    releaseAll();
    circleProgram.reset();
    liveContexts().removeFirst(this);
}

Texture* OpenGLContext::createTexture(int32_t width, int32_t height, int32_t, int32_t flagB)
{
    // flagA is unused. The texture is kept only if it is usable and registered with the context;
    // otherwise the unique_ptr destroys it, and on success ownership passes to the caller as a raw
    // pointer.
    auto texture = std::make_unique<OpenGLTexture>(this, width, height, static_cast<uint32_t>(flagB), true);
    if (!texture->isUsable() || !addTexture(texture.get()))
        return nullptr;
    return texture.release();
}

Rectangle<int32_t> OpenGLContext::getClip()
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return {};
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // GL's scissor origin is bottom-left, so y is flipped back to top-down with the viewport
    // height: height 600 and box (10, 500, 100, 50) give y = 600 − 550 = 50.
    return { box[0], viewportSize.height - (box[1] + box[3]), box[2], box[3] };
}

void OpenGLContext::setClip(Rectangle<int32_t> area)
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    // An empty or negative area turns scissoring off rather than clipping everything away.
    if (area.width < 1 || area.height < 1)
    {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // Flips the top-down area into GL's bottom-up scissor origin, the inverse of getClip.
    glScissor(area.x, viewportSize.height - (area.y + area.height), area.width, area.height);
}

void OpenGLContext::drawRectGradient(Rectangle<int32_t> area, const Colour colours[4])
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    const float left = static_cast<float>(area.x);
    const float top = static_cast<float>(area.y);
    // The outline's corners are inclusive, running through the last column and row, whereas the
    // filled quad in fillRectGradient uses exclusive edges.
    const float right = static_cast<float>(area.x + area.width - 1);
    const float bottom = static_cast<float>(area.y + area.height - 1);
    glBegin(GL_LINE_LOOP);
    // Colours go top-left, top-right, bottom-right, bottom-left, and the GL_SMOOTH shading set in
    // setUp blends them along each edge.
    setColour(colours[0]);
    glVertex2f(left, top);
    setColour(colours[1]);
    glVertex2f(right, top);
    setColour(colours[2]);
    glVertex2f(right, bottom);
    setColour(colours[3]);
    glVertex2f(left, bottom);
    glEnd();
}

void OpenGLContext::fillRectGradient(Rectangle<int32_t> area, const Colour colours[4])
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    const float left = static_cast<float>(area.x);
    const float top = static_cast<float>(area.y);
    const float right = static_cast<float>(area.x + area.width);
    const float bottom = static_cast<float>(area.y + area.height);
    // Texturing is switched off so the quad takes only the interpolated vertex colours.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    setColour(colours[0]);
    glVertex2f(left, top);
    setColour(colours[1]);
    glVertex2f(right, top);
    setColour(colours[2]);
    glVertex2f(right, bottom);
    setColour(colours[3]);
    glVertex2f(left, bottom);
    glEnd();
}

void OpenGLContext::drawLine(const Point<float> points[2], Colour colour)
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    glLineWidth(1.0f);
    setColour(colour);
    glBegin(GL_LINES);
    glVertex2f(points[0].x, points[0].y);
    glVertex2f(points[1].x, points[1].y);
    glEnd();
}

void OpenGLContext::fillCircle(Rectangle<int32_t> area, Colour colour)
{
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    // The program in use before the call is put back after the quad is drawn.
    GLSLProgram* previous = currentProgram;
    useProgram(circleProgram.get());
    // Without the circle program this falls through to a plain filled rectangle.
    if (circleProgram != nullptr)
    {
        // The radius is half the width and the centre is the area's midpoint: area (10, 20, 40,
        // 40) gives radius 20 and centre (30, 40).
        functions.vertexAttrib1f(static_cast<GLuint>(radiusAttribute), static_cast<float>(area.width) * 0.5f);
        functions.vertexAttrib2f(static_cast<GLuint>(centreAttribute),
                                 static_cast<float>(area.x + (area.x + area.width)) * 0.5f,
                                 static_cast<float>(area.y + (area.y + area.height)) * 0.5f);
    }
    fillRect(area, colour);
    useProgram(previous);
}

void OpenGLContext::setSize(int32_t width, int32_t height)
{
    // Only recorded here: the clip conversion uses this height, and no GL viewport call is made.
    viewportSize = { width, height };
}

void OpenGLContext::flush()
{
    const ScopedCurrentGLContext current(native.get());
    // Presents only when the context could be made current.
    if (current.isActive())
        native->present();
}

bool OpenGLContext::makeCurrent()
{
    // Skips the switch when the context is already current; unlike the scoped helper, it leaves
    // the context current.
    return native->isCurrent() || native->makeCurrent();
}

OpenGLContext* OpenGLContext::getCurrent()
{
    // Returns the first live context whose native context reports itself current on this thread.
    for (OpenGLContext* context : liveContexts())
        if (context->native->isCurrent())
            return context;
    return nullptr;
}

const char* OpenGLContext::getGLVersion(int* major, int* minor)
{
    const ScopedCurrentGLContext current(native.get());
    // The string belongs to GL and is returned as is.
    const char* version = current.isActive() ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : nullptr;
    int majorNumber = 0;
    int minorNumber = 0;
    if (version != nullptr)
    {
        char* end = nullptr;
        // Version "4.6 Mesa" gives major 4 with end at ".", then minor 6; a string with no "."
        // leaves minor at 0.
        majorNumber = static_cast<int>(std::strtol(version, &end, 10));
        if (end != nullptr && *end == '.')
            minorNumber = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    }
    if (major != nullptr)
        *major = majorNumber;
    if (minor != nullptr)
        *minor = minorNumber;
    return version;
}

void OpenGLContext::useProgram(GLSLProgram* program)
{
    // Checked before making the context current, so a repeated selection does no GL work.
    if (program == currentProgram)
        return;
    const ScopedCurrentGLContext current(native.get());
    if (!current.isActive())
        return;
    // Null selects the program recorded in setUp.
    functions.useProgram(program != nullptr ? program->getProgram() : static_cast<GLuint>(defaultProgram));
    currentProgram = program;
}

std::unique_ptr<OpenGLContext> createOpenGLContext(const X11WindowTarget& target)
{
    auto context = OpenGLContext::create(GLXWindowContext::create(target));
    if (context == nullptr)
        logMessage("OpenGL: no context for the window; it will present in software");
    return context;
}

std::unique_ptr<OpenGLContext> createHeadlessOpenGLContext(int32_t width, int32_t height)
{
    auto context = OpenGLContext::create(EGLHeadlessContext::create(width, height));
    if (context == nullptr)
        logMessage("OpenGL: no off-screen context");
    return context;
}
} // namespace d1framework
