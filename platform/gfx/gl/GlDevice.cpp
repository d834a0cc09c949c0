// The OpenGL drawing device.
#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/DrawOcclusion.h"
#include "platform/gfx/gl/GlProgram.h"
#include "platform/gfx/gl/GlSampling.h"
#include "platform/sdl/Window.h"

#include <SDL.h>
#include <cstring>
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

// Textured draws, and draws of vertex colours alone (lines, fills), each by a program of its
// own: a shader that only multiplies a texture by the vertex colour is one a software driver can
// run on its fast path for whole rows of 8-bit pixels.
const char* kFragmentShader = R"(#version 330 core
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uTexture;
out vec4 fragColour;
void main()
{
    fragColour = texture(uTexture, vUv) * vColour;
}
)";
const char* kColourFragmentShader = R"(#version 330 core
in vec4 vColour;
out vec4 fragColour;
void main()
{
    fragColour = vColour;
}
)";

// Pictures are stored as the driver likes to keep blue, green, red, alpha bytes: asked for
// without a size, a driver may keep them in that very order (Mesa does), so that uploads and
// read-backs are plain copies; RGBA8 would have every byte swapped on the way in and out.
constexpr GLint kPictureFormat = GL_RGBA;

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
    glDeleteProgram(m_colourProgram);
}

int GlDevice::Setup()
{
    m_program = LinkGlProgram(kVertexShader, kFragmentShader);
    m_colourProgram = LinkGlProgram(kVertexShader, kColourFragmentShader);
    if (!m_program || !m_colourProgram || !m_meshes.Setup())
        return kCreateFailed;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    m_maxTextureSide = maxSide > 0 ? maxSide : 2048;
    m_uTarget = glGetUniformLocation(m_program, "uTarget");
    m_uColourTarget = glGetUniformLocation(m_colourProgram, "uTarget");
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
    // Where the window system cannot say what the window's buffers hold, swaps show whether
    // the one drawn into next holds the last frame or an older one.
    if (GlSwapHistory::QueryAge() < 0)
        m_swaps.SetFallbackAge(ProbeSwapAge());
    m_swaps.Forget();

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
    // Kept in the window's byte order, so that showing it is a plain copy of rows where any
    // other order is a draw of its own.
    glTexImage2D(GL_TEXTURE_2D, 0, kPictureFormat, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    // Depth alone: nothing draws with a stencil, and clearing the depth of a packed
    // depth-stencil buffer keeps the stencil bits of every pixel (a read and a write where a
    // plain fill would do, every frame).
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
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
    FlushDraws();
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
    // A texture gets its storage with its first pixels: one never drawn takes none.
    if (t.uploadedRevision == ~uint64_t(0))
        glTexImage2D(GL_TEXTURE_2D, 0, kPictureFormat, t.Width(), t.Height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     t.Pixels());
    else if (t.ChangedBlocks() == Texture::kAllChanged)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.Width(), t.Height(), GL_BGRA, GL_UNSIGNED_BYTE, t.Pixels());
    else
        UploadChangedBlocks(t);
    t.ForgetChanges();
    t.uploadedRevision = t.Revision();
    t.LetGoOfCopy();
}

void GlDevice::UploadChangedBlocks(const Texture& texture)
{
    // Each run of changed blocks in a row of the grid goes in one call, taken from the copy.
    const uint64_t changed = texture.ChangedBlocks();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture.Width());
    for (int row = 0; row < Texture::kChangeGrid; ++row)
        for (int column = 0; column < Texture::kChangeGrid;)
        {
            auto isChanged = [&](int c) { return (changed >> (row * Texture::kChangeGrid + c)) & 1; };
            if (!isChanged(column))
            {
                ++column;
                continue;
            }
            const int first = column;
            while (column < Texture::kChangeGrid && isChanged(column))
                ++column;
            const Rect r = texture.BlockRun(row, first, column - 1);
            if (r.IsEmpty())
                continue;
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.Width(), r.Height(), GL_BGRA, GL_UNSIGNED_BYTE,
                            texture.Pixels() +
                                (size_t(r.top) * size_t(texture.Width()) + size_t(r.left)) * 4);
        }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool GlDevice::DoWritePixels(Texture& texture, const uint8_t* bgra, size_t pitch)
{
    FlushDrawsOf(texture);
    if (!texture.backendHandle)
        return false;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.backendHandle));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    if (texture.uploadedRevision == ~uint64_t(0))
        glTexImage2D(GL_TEXTURE_2D, 0, kPictureFormat, texture.Width(), texture.Height(), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, bgra);
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.Width(), texture.Height(), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture.ForgetChanges();
    texture.uploadedRevision = texture.Revision();
    return true;
}

bool GlDevice::DoReadTexturePixels(const Texture& texture, uint8_t* bgra, size_t pitch)
{
    FlushDraws();
    if (!texture.backendHandle || texture.backendAux || texture.uploadedRevision == ~uint64_t(0))
        return false;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.backendHandle));
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

void GlDevice::DoDraw(const Texture* texture, const Vertex* vertices, size_t count, const Rect& scissor)
{
    DrawState state;
    state.texture = texture;
    state.scissor = scissor;
    if (texture)
    {
        state.minify = MinifyFilter(*texture);
        state.magnify = MagnifyFilter(*texture);
        state.wrap = texture->GetWrap();
    }
    // Triangles drawn in order in one draw leave every pixel as drawn in several.
    if (m_queue.empty() || !(m_queue.back().state == state))
        m_queue.push_back(QueuedDraw{state, m_pending.size(), 0});
    m_pending.insert(m_pending.end(), vertices, vertices + count);
    m_queue.back().count += count;
}

int GlDevice::StreamVertices(const Vertex* vertices, size_t count)
{
    constexpr size_t kStreamBytes = size_t(1) << 20;
    const size_t bytes = count * sizeof(Vertex);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    if (bytes > kStreamBytes)
    {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
        m_streamUsed = m_streamSize = bytes;
        return 0;
    }
    if (m_streamSize != kStreamBytes || m_streamUsed + bytes > kStreamBytes)
    {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kStreamBytes), nullptr, GL_STREAM_DRAW);
        m_streamSize = kStreamBytes;
        m_streamUsed = 0;
    }
    const size_t at = m_streamUsed;
    void* to = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (to)
    {
        std::memcpy(to, vertices, bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    else
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), vertices);
    m_streamUsed += bytes;
    return static_cast<int>(at / sizeof(Vertex));
}

void GlDevice::FlushDraws()
{
    if (m_queue.empty())
        return;
    // Only on the back buffer without depth test is a pixel painted over by an opaque draw
    // the same whatever lay below it (no depth is written, nothing reads the target between).
    std::vector<std::vector<Rect>> parts;
    if (!RenderTarget() && !m_depthTest && m_queue.size() > 1)
    {
        std::vector<DrawOcclusion::Draw> draws;
        draws.reserve(m_queue.size());
        for (const QueuedDraw& queued : m_queue)
        {
            const Texture* texture = queued.state.texture;
            draws.push_back(DrawOcclusion::Draw{queued.state.scissor, m_pending.data() + queued.first,
                                                queued.count, texture && texture->IsOpaque()});
        }
        parts = DrawOcclusion::VisibleParts(draws);
    }
    BindTarget();
    glBindVertexArray(m_vao);
    glEnable(GL_SCISSOR_TEST);
    const float target[2] = {static_cast<float>(TargetWidth()), static_cast<float>(TargetHeight())};
    if (target[0] != m_targetSize[0] || target[1] != m_targetSize[1])
    {
        glUseProgram(m_colourProgram);
        glUniform2f(m_uColourTarget, target[0], target[1]);
        glUseProgram(m_program);
        glUniform2f(m_uTarget, target[0], target[1]);
        m_targetSize[0] = target[0];
        m_targetSize[1] = target[1];
    }
    m_textured = -1; // the mesh pipeline's program may be in use
    glActiveTexture(GL_TEXTURE0);
    for (size_t i = 0; i < m_queue.size(); ++i)
    {
        const QueuedDraw& queued = m_queue[i];
        if (parts.empty())
            DrawQueued(queued, {queued.state.scissor});
        else if (!parts[i].empty())
            DrawQueued(queued, parts[i]);
    }
    m_queue.clear();
    m_pending.clear();
}

void GlDevice::DrawQueued(const QueuedDraw& queued, const std::vector<Rect>& scissors)
{
    const DrawState& state = queued.state;
    const int textured = state.texture ? 1 : 0;
    if (textured != m_textured)
    {
        glUseProgram(textured ? m_program : m_colourProgram);
        m_textured = textured;
    }
    if (const Texture* texture = state.texture)
    {
        if (!texture->IsRenderTarget() && texture->uploadedRevision != texture->Revision())
            Upload(*texture);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->backendHandle));
        ApplyGlSampling(*texture, state.minify, state.magnify, state.wrap);
    }
    // Each draw's vertices go by themselves: a frame's together may outgrow the stream buffer.
    const int first = StreamVertices(m_pending.data() + queued.first, queued.count);
    for (const Rect& scissor : scissors)
    {
        glScissor(scissor.left, scissor.top, scissor.Width(), scissor.Height());
        glDrawArrays(GL_TRIANGLES, first, static_cast<GLsizei>(queued.count));
    }
}

void GlDevice::FlushDrawsOf(const Texture& texture)
{
    for (const QueuedDraw& queued : m_queue)
        if (queued.state.texture == &texture)
        {
            FlushDraws();
            return;
        }
}

void GlDevice::DoTextureChanging(const Texture& texture)
{
    FlushDrawsOf(texture);
}

void GlDevice::CopyToWindow(const Rect* part)
{
    const int windowWidth = m_window.ClientWidth(), windowHeight = m_window.ClientHeight();
    const Window::Area to = m_window.ContentArea();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // The window's rows run bottom up for OpenGL, the back buffer's top down. Both lie in
    // memory top row first, so the blit, mirrored for OpenGL, is a plain copy for the driver.
    if (part)
    {
        glBlitFramebuffer(part->left, part->top, part->right, part->bottom, to.x + part->left,
                          windowHeight - to.y - part->top, to.x + part->right,
                          windowHeight - to.y - part->bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    else
    {
        if (to.width != windowWidth || to.height != windowHeight)
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        const bool scaled = to.width != m_width || to.height != m_height;
        glBlitFramebuffer(0, 0, m_width, m_height, to.x, windowHeight - to.y, to.x + to.width,
                          windowHeight - to.y - to.height, GL_COLOR_BUFFER_BIT,
                          scaled ? GL_LINEAR : GL_NEAREST);
    }
    m_window.SwapBuffers();
}

void GlDevice::DoPresent(const Rect& rect)
{
    FlushDraws();
    // The back buffer persists between frames; the window's own buffers are swapped and each
    // holds an older frame: what it lacks is copied. A window of another size (full screen)
    // shows it all, scaled to fit, with black bars.
    const int windowWidth = m_window.ClientWidth(), windowHeight = m_window.ClientHeight();
    const Window::Area to = m_window.ContentArea();
    const Rect whole{0, 0, m_width, m_height};
    // Some drivers take a window's new size only at the swap after it changed, and frames
    // are drawn only when something changes: the first picture after a resize is shown twice.
    const bool resized = windowWidth != m_shownWidth || windowHeight != m_shownHeight;
    m_shownWidth = windowWidth;
    m_shownHeight = windowHeight;
    const bool scaled = to.width != m_width || to.height != m_height;
    if (resized || scaled)
    {
        m_swaps.Forget();
        for (int pass = 0; pass < (resized ? 2 : 1); ++pass)
            CopyToWindow(nullptr);
    }
    else
    {
        const Rect region = m_swaps.RegionToCopy(rect, whole, m_swaps.Age());
        if (region == whole)
            CopyToWindow(nullptr);
        else if (!region.IsEmpty())
            CopyToWindow(&region);
        else
            m_window.SwapBuffers();
        m_swaps.Presented(rect);
    }
    BindTarget();
}

int GlDevice::ProbeSwapAge()
{
    // On a small hidden window of the main one's kind, whose buffers the window system swaps
    // alike: each swap of the main window would copy all of it, before the first frame.
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    constexpr int kSide = 8;
    SDL_Window* standIn = SDL_CreateWindow("", 0, 0, kSide, kSide, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!standIn)
        return 0;
    int age = 0;
    if (SDL_GL_MakeCurrent(standIn, context) == 0)
    {
        // Three frames of nearly black, told apart by their red; the back buffer then holds one
        // of them (or anything else, when the window system keeps nothing).
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        constexpr int kFrames = 3;
        for (int i = 1; i <= kFrames; ++i)
        {
            glClearColor(static_cast<float>(i) / 255.0f, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(standIn);
        }
        uint8_t pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        const bool black = pixel[1] == 0 && pixel[2] == 0;
        const int red = pixel[0];
        if (glGetError() == GL_NO_ERROR && black && red >= 1 && red <= kFrames)
            age = kFrames + 1 - red;
    }
    m_window.MakeCurrent();
    SDL_DestroyWindow(standIn);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    return age;
}

DeviceResult GlDevice::DoReset(int width, int height)
{
    FlushDraws();
    m_swaps.Forget();
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (!MakeBackBuffer(width, height))
        return DeviceResult::OutOfVideoMemory;
    m_window.SetContentSize(width, height);
    return DeviceResult::Ok;
}

bool GlDevice::DoReadBackBuffer(const Rect& area, uint8_t* bgra)
{
    FlushDraws();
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
    FlushDraws();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    texture.backendHandle = name;
    texture.backendSampling = 0;
    ApplyGlSampling(texture, Filter::Point, Filter::Point, Wrap::Clamp);
    // A picture's storage comes with its first upload (Upload); a render target has it now.
    if (!texture.IsRenderTarget())
        return DeviceResult::Ok;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.Width(), texture.Height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.Pixels());
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        texture.backendHandle = 0;
        return DeviceResult::OutOfVideoMemory;
    }
    texture.uploadedRevision = texture.Revision();
    {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete && !texture.Pixels())
        {
            // Made without pixels: it starts transparent black, as one made from zeros.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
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
    if (HasContext())
        FlushDrawsOf(texture);
    else
    {
        m_queue.clear();
        m_pending.clear();
    }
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
    FlushDraws();
    glBindFramebuffer(GL_FRAMEBUFFER, target ? static_cast<GLuint>(target->backendAux) : m_fbo);
    glViewport(0, 0, target ? target->Width() : m_width, target ? target->Height() : m_height);
    return true;
}

void GlDevice::DoReadTexture(Texture& texture)
{
    FlushDraws();
    if (!texture.backendAux)
    {
        // A picture that gave up its copy: the driver's pixels.
        if (texture.backendHandle && texture.uploadedRevision != ~uint64_t(0) && texture.MutablePixels())
        {
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.backendHandle));
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texture.MutablePixels());
        }
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(texture.backendAux));
    glReadPixels(0, 0, texture.Width(), texture.Height(), GL_BGRA, GL_UNSIGNED_BYTE, texture.MutablePixels());
    BindTarget();
}

void GlDevice::DoWriteTexture(Texture& texture)
{
    FlushDraws();
    if (texture.backendHandle)
        Upload(texture);
}

void GlDevice::DoDepthState(bool test, bool write)
{
    FlushDraws();
    m_depthTest = test;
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
    FlushDraws();
    BindTarget();
    const Texture* texture = mesh.GetTexture(subset);
    if (texture && texture->backendHandle && texture->uploadedRevision != texture->Revision())
        Upload(*texture);
    m_meshes.Draw(mesh, subset, pass, scissor, viewport);
    glViewport(0, 0, TargetWidth(), TargetHeight());
}
} // namespace qv::gfx
