// The OpenGL drawing device.
#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/gl/GlProgram.h"
#include "platform/sdl/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <string>

namespace qv::gfx
{
namespace
{
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
uniform vec2 uTarget;
out vec2 vUv;
out vec4 vColour;
void main()
{
    vUv = aUv;
    vColour = aColour.bgra; // 0xAARRGGBB in memory is blue, green, red, alpha
    // Row 0 of every target is its top row.
    gl_Position = vec4(aPos.x / uTarget.x * 2.0 - 1.0, aPos.y / uTarget.y * 2.0 - 1.0, 1.0, 1.0);
}
)";

const char* kFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uTexture;
uniform bool uTextured;
out vec4 fragColour;
void main()
{
    vec4 c = uTextured ? texture(uTexture, vUv) * vColour : vColour;
    if (c.a <= 0.0)
        discard;
    fragColour = c;
}
)";

void SetColour(uint32_t argb)
{
    glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                 ((argb >> 24) & 0xFF) / 255.0f);
}
} // namespace

DeviceCreation CreateGlDevice(Window& window)
{
    DeviceCreation result;
    if (!window.HasContext())
    {
        result.failure = kCreateNoContext;
        return result;
    }
    if (epoxy_gl_version() < 33)
    {
        result.failure = kCreateNoGraphics;
        return result;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
    {
        result.failure = kCreateNoDisplayMode;
        return result;
    }
    std::unique_ptr<GlDevice> device(new GlDevice(window, window.ClientWidth(), window.ClientHeight()));
    int failure = device->Setup();
    if (failure != kCreateOk)
    {
        result.failure = failure;
        result.detailCode = static_cast<int>(glGetError());
        return result;
    }
    result.device = std::move(device);
    return result;
}

GlDevice::GlDevice(Window& window, int width, int height)
    : Device(width > 0 ? width : 1, height > 0 ? height : 1), m_window(window)
{
}

namespace
{
// At exit the window (and with it the context) may be gone before the device and the
// pictures: their GL objects went with the context, and no GL call may be made.
bool HasContext()
{
    return SDL_GL_GetCurrentContext() != nullptr;
}
} // namespace

GlDevice::~GlDevice()
{
    if (!HasContext())
        return;
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteTextures(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

int GlDevice::Setup()
{
    m_program = LinkGlProgram(kVertexShader, kFragmentShader);
    if (!m_program || !m_meshes.Setup())
        return kCreateFailed;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    m_maxTextureSide = maxSide > 0 ? maxSide : 2048;
    m_uTarget = glGetUniformLocation(m_program, "uTarget");
    m_uTextured = glGetUniformLocation(m_program, "uTextured");
    m_uTexture = glGetUniformLocation(m_program, "uTexture");

    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, colour)));

    glGenFramebuffers(1, &m_fbo);
    glGenTextures(1, &m_colour);
    glGenRenderbuffers(1, &m_depth);
    if (!MakeBackBuffer(m_width, m_height))
        return kCreateNoFormat;
    m_window.SetContentSize(m_width, m_height);

    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    DoDepthState(DepthTest(), DepthWrite());
    glUseProgram(m_program);
    glUniform1i(m_uTexture, 0);
    return glGetError() == GL_NO_ERROR ? kCreateOk : kCreateFailed;
}

bool GlDevice::MakeBackBuffer(int width, int height)
{
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(DepthWrite() ? GL_TRUE : GL_FALSE);
    return true;
}

void GlDevice::BindTarget()
{
    Texture* target = RenderTarget();
    glBindFramebuffer(GL_FRAMEBUFFER, target ? static_cast<GLuint>(target->backendAux) : m_fbo);
    glViewport(0, 0, TargetWidth(), TargetHeight());
}

void GlDevice::DoClear(const Rect& area, uint32_t argb, bool target, bool depth, float z)
{
    BindTarget();
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.Width(), area.Height());
    GLbitfield bits = 0;
    if (target)
    {
        SetColour(argb);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth && !RenderTarget())
    {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    glClear(bits);
    glDepthMask(DepthWrite() ? GL_TRUE : GL_FALSE);
}

void GlDevice::Upload(const Texture& texture)
{
    auto& t = const_cast<Texture&>(texture);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.backendHandle));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.Width(), t.Height(), GL_BGRA, GL_UNSIGNED_BYTE, t.Pixels());
    t.uploadedRevision = t.Revision();
}

void GlDevice::DoDraw(const Texture* texture, const Vertex* vertices, size_t count, const Rect& scissor)
{
    BindTarget();
    glUseProgram(m_program);
    glBindVertexArray(m_vao);
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor.left, scissor.top, scissor.Width(), scissor.Height());
    glUniform2f(m_uTarget, static_cast<float>(TargetWidth()), static_cast<float>(TargetHeight()));
    glUniform1i(m_uTextured, texture ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    if (texture)
    {
        if (!texture->IsRenderTarget() && texture->uploadedRevision != texture->Revision())
            Upload(*texture);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->backendHandle));
        auto gl = [](Filter filter) { return filter == Filter::Linear ? GL_LINEAR : GL_NEAREST; };
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl(MinifyFilter(*texture)));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl(MagnifyFilter(*texture)));
        GLint wrap = texture->GetWrap() == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Vertex)), vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
}

void GlDevice::DoPresent(const Rect&)
{
    // The back buffer persists between frames, so the whole of it is copied: the window's
    // own buffers are swapped and would otherwise show stale pictures outside the rectangle.
    // A window of another size (full screen) shows it scaled to fit, with black bars.
    int windowWidth = m_window.ClientWidth(), windowHeight = m_window.ClientHeight();
    Window::Area to = m_window.ContentArea();
    // Some drivers take a window's new size only at the swap after it changed, and frames
    // are drawn only when something changes: the first picture after a resize is shown twice.
    bool resized = windowWidth != m_shownWidth || windowHeight != m_shownHeight;
    m_shownWidth = windowWidth;
    m_shownHeight = windowHeight;
    for (int pass = 0; pass < (resized ? 2 : 1); ++pass)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        if (to.width != windowWidth || to.height != windowHeight)
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        bool scaled = to.width != m_width || to.height != m_height;
        glBlitFramebuffer(0, 0, m_width, m_height, to.x, windowHeight - to.y, to.x + to.width,
                          windowHeight - to.y - to.height, GL_COLOR_BUFFER_BIT,
                          scaled ? GL_LINEAR : GL_NEAREST);
        m_window.SwapBuffers();
    }
    BindTarget();
}

DeviceResult GlDevice::DoReset(int width, int height)
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (!MakeBackBuffer(width, height))
        return DeviceResult::OutOfVideoMemory;
    m_window.SetContentSize(width, height);
    return DeviceResult::Ok;
}

bool GlDevice::DoReadBackBuffer(const Rect& area, uint8_t* bgra)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glReadPixels(area.left, area.top, area.Width(), area.Height(), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    BindTarget();
    return glGetError() == GL_NO_ERROR;
}

DeviceResult GlDevice::DoCreateTexture(Texture& texture)
{
    if (texture.GetPool() == Pool::SystemMemory)
        return DeviceResult::Ok;
    if (texture.Width() > m_maxTextureSide || texture.Height() > m_maxTextureSide)
        return DeviceResult::InvalidCall;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.Pixels());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return DeviceResult::OutOfVideoMemory;
    }
    texture.backendHandle = name;
    texture.uploadedRevision = texture.Revision();
    if (texture.IsRenderTarget())
    {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        texture.backendAux = fbo;
        BindTarget();
        if (!complete)
        {
            DoDestroyTexture(texture);
            return DeviceResult::NotAvailable;
        }
    }
    return DeviceResult::Ok;
}

void GlDevice::DoDestroyTexture(Texture& texture)
{
    if (!HasContext())
    {
        texture.backendHandle = texture.backendAux = 0;
        return;
    }
    GLuint name = static_cast<GLuint>(texture.backendHandle), fbo = static_cast<GLuint>(texture.backendAux);
    if (fbo)
        glDeleteFramebuffers(1, &fbo);
    if (name)
        glDeleteTextures(1, &name);
    texture.backendHandle = texture.backendAux = 0;
}

bool GlDevice::DoSetRenderTarget(Texture* target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target ? static_cast<GLuint>(target->backendAux) : m_fbo);
    glViewport(0, 0, target ? target->Width() : m_width, target ? target->Height() : m_height);
    return true;
}

void GlDevice::DoReadTexture(Texture& texture)
{
    if (!texture.backendAux)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(texture.backendAux));
    glReadPixels(0, 0, texture.Width(), texture.Height(), GL_BGRA, GL_UNSIGNED_BYTE, texture.MutablePixels());
    BindTarget();
}

void GlDevice::DoWriteTexture(Texture& texture)
{
    if (texture.backendHandle)
        Upload(texture);
}

void GlDevice::DoDepthState(bool test, bool write)
{
    if (test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

bool GlDevice::DoCreateMeshCopy(Mesh& mesh)
{
    return m_meshes.CreateCopy(mesh);
}

void GlDevice::DoReleaseMeshCopy(Mesh& mesh)
{
    m_meshes.ReleaseCopy(mesh);
}

void GlDevice::DoDrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                          const Rect& viewport)
{
    BindTarget();
    const Texture* texture = mesh.GetTexture(subset);
    if (texture && texture->backendHandle && texture->uploadedRevision != texture->Revision())
        Upload(*texture);
    m_meshes.Draw(mesh, subset, pass, scissor, viewport);
    glViewport(0, 0, TargetWidth(), TargetHeight());
}
} // namespace qv::gfx
