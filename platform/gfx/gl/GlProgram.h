// Shader programs of the OpenGL backend.
#pragma once

namespace qv::gfx
{
// Compiles and links a program from a vertex and a fragment shader; 0 when either fails.
unsigned LinkGlProgram(const char* vertexShader, const char* fragmentShader);
} // namespace qv::gfx
