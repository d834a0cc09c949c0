// Mesh buffers and the mesh shader on OpenGL 3.3.
#include "platform/gfx/gl/GlMeshPipeline.h"

#include "platform/gfx/Texture.h"
#include "platform/gfx/gl/GlProgram.h"
#include "platform/gfx/gl/GlSampling.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

namespace qv::gfx
{
namespace
{
// Lighting per vertex as Gouraud shading did it: emissive + ambient + diffuse, and a specular
// term with the viewer at the eye; the position goes from Direct3D's clip space (depth 0 to 1,
// y up) to OpenGL's (depth -1 to 1) on a back buffer whose first row is its top.
const char* kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uWorld;
uniform mat4 uViewProjection;
uniform vec3 uEye;
uniform bool uLighting;
uniform vec3 uLightDirection;
uniform vec4 uLightDiffuse, uLightSpecular, uLightAmbient, uAmbient;
uniform vec4 uDiffuse, uMaterialAmbient, uSpecular, uEmissive;
uniform float uPower;
out vec2 vUv;
out vec4 vDiffuse;
out vec3 vSpecular;
void main()
{
    vec4 world = uWorld * vec4(aPos, 1.0);
    vec4 clip = uViewProjection * world;
    gl_Position = vec4(clip.x, -clip.y, clip.z * 2.0 - clip.w, clip.w);
    vUv = aUv;
    vDiffuse = vec4(1.0);
    vSpecular = vec3(0.0);
    if (uLighting)
    {
        vec3 n = normalize(mat3(uWorld) * aNormal);
        vec3 toLight = -normalize(uLightDirection);
        float nl = max(dot(n, toLight), 0.0);
        vec3 lit = uEmissive.rgb + uMaterialAmbient.rgb * (uAmbient.rgb + uLightAmbient.rgb) +
                   uDiffuse.rgb * uLightDiffuse.rgb * nl;
        vDiffuse = vec4(clamp(lit, 0.0, 1.0), uDiffuse.a);
        vec3 h = normalize(normalize(uEye - world.xyz / world.w) + toLight);
        if (nl > 0.0)
            vSpecular = uSpecular.rgb * uLightSpecular.rgb * pow(max(dot(n, h), 0.0), uPower);
    }
}
)";

// Combine 0: stage 0 blends the texture (or its complement) with the factor by the texture's
// alpha, stage 1 multiplies by the lit colour, then the specular light is added. Combine 1:
// the factor.
const char* kMeshFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vDiffuse;
in vec3 vSpecular;
uniform int uCombine;
uniform bool uComplement;
uniform bool uTextured;
uniform vec4 uFactor;
uniform sampler2D uTexture;
out vec4 fragColour;
void main()
{
    if (uCombine == 1)
    {
        fragColour = uFactor;
        return;
    }
    vec4 t = uTextured ? texture(uTexture, vUv) : vec4(0.0);
    vec3 shown = uComplement ? vec3(1.0) - t.rgb : t.rgb;
    vec3 c = mix(uFactor.rgb, shown, t.a) * vDiffuse.rgb;
    fragColour = vec4(min(c + vSpecular, vec3(1.0)), 1.0);
}
)";

// Turns a packed ARGB colour into the red, green, blue, alpha order of a glm vector, each byte
// divided by 255: 0x80FF0000 gives (1, 0, 0, about 0.502).
glm::vec4 Unpack(uint32_t argb)
{
    return glm::vec4(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                     ((argb >> 24) & 0xFF) / 255.0f);
}
} // namespace

// OpenGL calls need a current context, so without one the program is left alone; OpenGL ignores a
// program name of 0, as left by a failed Setup.
GlMeshPipeline::~GlMeshPipeline()
{
    if (SDL_GL_GetCurrentContext())
        glDeleteProgram(m_program);
}

// Must run with the context current and before any Draw. It returns false only when linking fails.
bool GlMeshPipeline::Setup()
{
    m_program = LinkGlProgram(kMeshVertexShader, kMeshFragmentShader);
    if (!m_program)
        return false;
    // Pairs each location member with its name in the shaders, so one loop can fill them all.
    struct
    {
        int* location;
        const char* name;
    } uniforms[] = {{&m_uWorld, "uWorld"},
                    {&m_uViewProjection, "uViewProjection"},
                    {&m_uEye, "uEye"},
                    {&m_uLighting, "uLighting"},
                    {&m_uLightDirection, "uLightDirection"},
                    {&m_uLightDiffuse, "uLightDiffuse"},
                    {&m_uLightSpecular, "uLightSpecular"},
                    {&m_uLightAmbient, "uLightAmbient"},
                    {&m_uAmbient, "uAmbient"},
                    {&m_uDiffuse, "uDiffuse"},
                    {&m_uMaterialAmbient, "uMaterialAmbient"},
                    {&m_uSpecular, "uSpecular"},
                    {&m_uEmissive, "uEmissive"},
                    {&m_uPower, "uPower"},
                    {&m_uCombine, "uCombine"},
                    {&m_uComplement, "uComplement"},
                    {&m_uTextured, "uTextured"},
                    {&m_uFactor, "uFactor"},
                    {&m_uTexture, "uTexture"}};
    // A uniform the linker dropped as unused gets -1. OpenGL ignores uniform calls at -1, so Draw
    // can still set every uniform.
    for (auto& uniform : uniforms)
        *uniform.location = glGetUniformLocation(m_program, uniform.name);
    return true;
}

// Puts a copy of the mesh in OpenGL buffers and records how to read them in a vertex array object,
// whose name Draw binds later.
bool GlMeshPipeline::CreateCopy(Mesh& mesh)
{
    GLuint vao = 0, buffers[2] = {0, 0};
    glGenVertexArrays(1, &vao);
    glGenBuffers(2, buffers);
    // The element buffer binding is part of the vertex array object's state, so the vertex array
    // must be bound before the index buffer is bound.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    // Sizes are in bytes: 100 vertices take 100 * sizeof(MeshVertex). STATIC_DRAW fits data that
    // is written once and then drawn many times.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Vertices().size() * sizeof(MeshVertex)),
                 mesh.Vertices().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices().size() * sizeof(uint16_t)),
                 mesh.Indices().data(), GL_STATIC_DRAW);
    // Locations 0, 1 and 2 match the layout qualifiers of aPos, aNormal and aUv in the vertex
    // shader. The stride is one whole MeshVertex, and the offsets pick fields within it.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, nx)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, u)));
    // Unbinding keeps later buffer binds elsewhere from changing this mesh's vertex array.
    glBindVertexArray(0);
    // The names are stored before the error check, so ReleaseCopy can delete them on failure.
    mesh.backendHandle = vao;
    mesh.backendVertices = buffers[0];
    mesh.backendIndices = buffers[1];
    // One check covers all the calls above. On error nothing is kept, and all three handles end at
    // 0.
    if (glGetError() != GL_NO_ERROR)
    {
        ReleaseCopy(mesh);
        return false;
    }
    return true;
}

// The handles are zeroed even when no context is current, so the mesh never keeps names that no
// longer mean anything. OpenGL ignores names of 0 in the delete calls.
void GlMeshPipeline::ReleaseCopy(Mesh& mesh)
{
    if (SDL_GL_GetCurrentContext())
    {
        GLuint vao = static_cast<GLuint>(mesh.backendHandle);
        GLuint buffers[2] = {static_cast<GLuint>(mesh.backendVertices), static_cast<GLuint>(mesh.backendIndices)};
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(2, buffers);
    }
    mesh.backendHandle = mesh.backendVertices = mesh.backendIndices = 0;
}

// Sets every piece of state this draw needs on each call, because OpenGL state is shared with the
// device's other drawing.
void GlMeshPipeline::Draw(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                          const Rect& viewport)
{
    glUseProgram(m_program);
    glBindVertexArray(static_cast<GLuint>(mesh.backendHandle));
    glEnable(GL_SCISSOR_TEST);
    // The rectangle's top goes in as OpenGL's bottom-based y unchanged. The shader's y flip stores
    // rows top first, so row 0 of the buffer is the picture's top.
    glScissor(scissor.left, scissor.top, scissor.Width(), scissor.Height());
    glViewport(viewport.left, viewport.top, viewport.Width(), viewport.Height());

    // A row-vector matrix has the memory of the column-vector one of the same transform, so
    // "view, then projection" is glm's projection * view.
    const glm::mat4 viewProjection = pass.projection * pass.view;
    // Not transposed: glm matrices are already column-major, as OpenGL expects.
    glUniformMatrix4fv(m_uWorld, 1, GL_FALSE, glm::value_ptr(pass.world));
    glUniformMatrix4fv(m_uViewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform3fv(m_uEye, 1, glm::value_ptr(pass.eye));
    glUniform1i(m_uLighting, pass.lighting ? 1 : 0);
    glUniform3fv(m_uLightDirection, 1, glm::value_ptr(pass.light.direction));
    glUniform4fv(m_uLightDiffuse, 1, glm::value_ptr(pass.light.diffuse));
    glUniform4fv(m_uLightSpecular, 1, glm::value_ptr(pass.light.specular));
    glUniform4fv(m_uLightAmbient, 1, glm::value_ptr(pass.light.ambient));
    glUniform4fv(m_uAmbient, 1, glm::value_ptr(pass.ambient));
    const Material& material = mesh.GetMaterial(subset);
    glUniform4fv(m_uDiffuse, 1, glm::value_ptr(material.diffuse));
    glUniform4fv(m_uMaterialAmbient, 1, glm::value_ptr(material.ambient));
    glUniform4fv(m_uSpecular, 1, glm::value_ptr(material.specular));
    glUniform4fv(m_uEmissive, 1, glm::value_ptr(material.emissive));
    glUniform1f(m_uPower, material.power);
    // Factor selects combine 1, which outputs the factor colour alone. Every other combine selects
    // 0.
    glUniform1i(m_uCombine, pass.combine == MeshCombine::Factor ? 1 : 0);
    glUniform1i(m_uComplement, pass.complementTexture ? 1 : 0);
    glUniform4fv(m_uFactor, 1, glm::value_ptr(Unpack(pass.textureFactor)));

    const Texture* texture = mesh.GetTexture(subset);
    // The mesh shader counts a subset as untextured when it has no texture or the texture has no
    // OpenGL handle. The shader then uses t = 0, so mix keeps the factor colour. A factor of
    // 0xFFFFFFFF lit to (0.5, 0.5, 0.5) shows mid grey plus any specular.
    glUniform1i(m_uTextured, texture && texture->backendHandle ? 1 : 0);
    // The sampler reads unit 0, the unit made active next.
    glUniform1i(m_uTexture, 0);
    glActiveTexture(GL_TEXTURE0);
    if (texture && texture->backendHandle)
    {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->backendHandle));
        // Mesh textures are always filtered linearly both ways. Only the wrap mode comes from the
        // texture.
        ApplyGlSampling(*texture, Filter::Linear, Filter::Linear, texture->GetWrap());
    }

    // The y flip mirrors the picture, so Direct3D's kept clockwise triangles are OpenGL's
    // counter-clockwise front faces here.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    // Only blending is switched here. The blend function is whatever is already set.
    if (pass.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // The index offset is in bytes: firstIndex 300 starts 600 bytes into the 16-bit index buffer.
    const Mesh::Subset& part = mesh.GetSubset(subset);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.indexCount), GL_UNSIGNED_SHORT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(part.firstIndex) * sizeof(uint16_t)));
    // Culling goes back off and blending back on after the draw.
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
}
} // namespace qv::gfx
