// Compiling and linking shader programs.
#include "platform/gfx/gl/GlProgram.h"

#include <epoxy/gl.h>

namespace qv::gfx
{
namespace
{
// Returns the new shader's name, or 0 when compilation fails. A shader that fails to compile is
// deleted here, so callers only ever get a usable shader or 0.
unsigned Compile(GLenum kind, const char* source)
{
    unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
} // namespace

unsigned LinkGlProgram(const char* vertexShader, const char* fragmentShader)
{
    unsigned vs = Compile(GL_VERTEX_SHADER, vertexShader);
    unsigned fs = Compile(GL_FRAGMENT_SHADER, fragmentShader);
    // Both stages are compiled before either is checked. GL ignores deleting the name 0, so
    // deleting both frees whichever one did compile.
    if (!vs || !fs)
    {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    unsigned program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The shaders are deleted right after linking. GL only flags them, since they stay attached,
    // and frees them along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        // A program that fails to link is deleted, so 0 is the only failure value a caller sees.
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
} // namespace qv::gfx
