#pragma once

#include <cstdint>

namespace d1framework
{
class OpenGLContext;

/** One GLSL program of a vertex and a fragment shader, built on its context. Build
    failures are logged ("[VERTEX SHADER]: ", "[FRAGMENT SHADER]: ", "[PROGRAM]: " and
    the compiler's log) and leave it invalid; its maker deletes an invalid program. Owned by
    its maker, deleted before its context; main thread only. */
class GLSLProgram final
{
public:
    /** An attribute given a fixed location before linking. */
    struct AttributeBinding
    {
        uint32_t location;
        const char* name;
    };

    /** Compiles and links with the context current (switched and restored as needed). */
    GLSLProgram(OpenGLContext& context, const char* vertexSource, const char* fragmentSource,
                const AttributeBinding* bindings, int32_t numBindings);
    /** Makes the default program current when this one is, then deletes the GL objects. */
    ~GLSLProgram();

    GLSLProgram(const GLSLProgram&) = delete;
    GLSLProgram& operator=(const GLSLProgram&) = delete;

    bool isValid() const noexcept { return valid != 0; }
    uint32_t getProgram() const noexcept { return program; }

private:
    uint32_t compile(uint32_t kind, const char* source, const char* label);

    OpenGLContext& context;
    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    uint32_t program = 0;
    uint8_t valid = 1;
};
} // namespace d1framework
