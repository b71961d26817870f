/*
 * Fills a GLFunctions table with entry point addresses that the given NativeGLContext's
 * getProcAddress returns. Each lookup goes through loadOne, which stores the address and logs the
 * name when it is null. load chains the lookups with && so that loading stops at the first missing
 * name and reports failure.
 */
#include "framework/graphics/linux/GLFunctions.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/NativeGLContext.h"

#include <string>

namespace d1framework
{
namespace
{
// Converts the untyped address to the field's own function-pointer type before storing it, and
// returns whether it was found; a null address logs "OpenGL: the implementation lacks <name>".
template <typename Function>
bool loadOne(const NativeGLContext& context, Function& target, const char* name)
{
    target = reinterpret_cast<Function>(context.getProcAddress(name));
    if (target != nullptr)
        return true;
    logMessage((std::string("OpenGL: the implementation lacks ") + name).c_str());
    return false;
}
} // namespace

bool GLFunctions::load(const NativeGLContext& context)
{
    // The && chain short-circuits. When glMapBuffer is missing, for example, only that name is
    // logged, the fields before it keep their addresses, and every field after it stays null. The
    // order here therefore decides which name a log line reports.
    return loadOne(context, genBuffers, "glGenBuffers") && loadOne(context, deleteBuffers, "glDeleteBuffers")
        && loadOne(context, bindBuffer, "glBindBuffer") && loadOne(context, bufferData, "glBufferData")
        && loadOne(context, mapBuffer, "glMapBuffer") && loadOne(context, unmapBuffer, "glUnmapBuffer")
        && loadOne(context, createShader, "glCreateShader") && loadOne(context, shaderSource, "glShaderSource")
        && loadOne(context, compileShader, "glCompileShader") && loadOne(context, getShaderiv, "glGetShaderiv")
        && loadOne(context, getShaderInfoLog, "glGetShaderInfoLog")
        && loadOne(context, deleteShader, "glDeleteShader") && loadOne(context, createProgram, "glCreateProgram")
        && loadOne(context, attachShader, "glAttachShader") && loadOne(context, detachShader, "glDetachShader")
        && loadOne(context, bindAttribLocation, "glBindAttribLocation")
        && loadOne(context, linkProgram, "glLinkProgram") && loadOne(context, getProgramiv, "glGetProgramiv")
        && loadOne(context, getProgramInfoLog, "glGetProgramInfoLog")
        && loadOne(context, deleteProgram, "glDeleteProgram") && loadOne(context, useProgram, "glUseProgram")
        && loadOne(context, getAttribLocation, "glGetAttribLocation")
        && loadOne(context, vertexAttrib1f, "glVertexAttrib1f") && loadOne(context, vertexAttrib2f, "glVertexAttrib2f")
        && loadOne(context, genFramebuffers, "glGenFramebuffers")
        && loadOne(context, deleteFramebuffers, "glDeleteFramebuffers")
        && loadOne(context, bindFramebuffer, "glBindFramebuffer")
        && loadOne(context, framebufferTexture2D, "glFramebufferTexture2D")
        && loadOne(context, checkFramebufferStatus, "glCheckFramebufferStatus")
        && loadOne(context, blitFramebuffer, "glBlitFramebuffer");
}
} // namespace d1framework
