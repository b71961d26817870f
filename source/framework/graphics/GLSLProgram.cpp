/*
 * Builds one GLSL program. The constructor makes its context current through
 * ScopedCurrentGLContext, compiles both shaders with compile, binds the given attribute locations,
 * links, logs any failed compile or link, and detaches the shaders. The destructor deletes the
 * program and shaders under the same kind of scope. A failure clears valid instead of throwing, so
 * the object always exists and its maker checks isValid.
 */
#include "framework/graphics/GLSLProgram.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

#include <algorithm>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Longest info log fetched. The buffers hold one byte more, filled with zeros, so the text always
// ends in a zero.
constexpr GLsizei maxLogBytes = 50000;
} // namespace

GLSLProgram::GLSLProgram(OpenGLContext& newContext, const char* vertexSource, const char* fragmentSource,
                         const AttributeBinding* bindings, int32_t numBindings)
    : context(newContext)
{
    const ScopedCurrentGLContext current(context.getNative());
    // Without a current context no GL call can be made, so the object is left invalid with all
    // names 0, which the destructor skips.
    if (!current.isActive())
    {
        valid = 0;
        return;
    }
    const GLFunctions& gl = context.getFunctions();
    vertexShader = compile(GL_VERTEX_SHADER, vertexSource, "[VERTEX SHADER]: ");
    fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource, "[FRAGMENT SHADER]: ");

    // Compile failures do not stop the build here; they have already cleared valid and been
    // logged.
    program = gl.createProgram();
    gl.attachShader(program, vertexShader);
    gl.attachShader(program, fragmentShader);
    // Fixed locations away from 0, which aliases the vertex position in the fixed-function
    // attribute set.
    for (int32_t i = 0; i < numBindings; ++i)
        gl.bindAttribLocation(program, bindings[i].location, bindings[i].name);
    gl.linkProgram(program);
    GLint linked = GL_FALSE;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        std::vector<char> log(maxLogBytes + 1, '\0');
        gl.getProgramInfoLog(program, maxLogBytes, nullptr, log.data());
        logMessage((std::string("[PROGRAM]: ") + log.data()).c_str());
        valid = 0;
    }
    // The shaders are detached whether or not the link worked; the shader objects themselves stay
    // until the destructor deletes them.
    gl.detachShader(program, vertexShader);
    gl.detachShader(program, fragmentShader);
}

GLSLProgram::~GLSLProgram()
{
    // The context is told first, so it keeps no current-program pointer to this object once the
    // object is gone.
    if (context.getCurrentProgram() == this)
        context.useProgram(nullptr);
    const ScopedCurrentGLContext current(context.getNative());
    if (!current.isActive())
        return;
    const GLFunctions& gl = context.getFunctions();
    if (program != 0)
        gl.deleteProgram(program);
    if (vertexShader != 0)
        gl.deleteShader(vertexShader);
    if (fragmentShader != 0)
        gl.deleteShader(fragmentShader);
}

// Returns the shader name even when compiling fails, so the destructor still deletes it; a failure
// logs label plus the compiler's log and clears valid.
uint32_t GLSLProgram::compile(uint32_t kind, const char* source, const char* label)
{
    const GLFunctions& gl = context.getFunctions();
    const GLuint shader = gl.createShader(kind);
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    GLint compiled = GL_FALSE;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        std::vector<char> log(maxLogBytes + 1, '\0');
        gl.getShaderInfoLog(shader, maxLogBytes, nullptr, log.data());
        logMessage((std::string(label) + log.data()).c_str());
        valid = 0;
    }
    return shader;
}
} // namespace d1framework
