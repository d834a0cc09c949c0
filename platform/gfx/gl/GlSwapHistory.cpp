// The window's buffers and what each lacks of the back buffer.
#include "platform/gfx/gl/GlSwapHistory.h"

#include <SDL.h>
#include <cstring>
#include <epoxy/egl.h>
#include <epoxy/glx.h>

namespace qv::gfx
{
int GlSwapHistory::QueryAge()
{
    // Only the window system SDL drew the window with is asked.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return -1;
    if (std::strcmp(driver, "x11") == 0)
    {
        Display* display = glXGetCurrentDisplay();
        const GLXDrawable drawable = glXGetCurrentDrawable();
        if (!display || !drawable ||
            !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_EXT_buffer_age"))
            return -1;
        unsigned age = 0;
        glXQueryDrawable(display, drawable, GLX_BACK_BUFFER_AGE_EXT, &age);
        return int(age);
    }
    if (std::strcmp(driver, "wayland") == 0 || std::strcmp(driver, "kmsdrm") == 0)
    {
        EGLDisplay display = eglGetCurrentDisplay();
        EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
        if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE ||
            !epoxy_has_egl_extension(display, "EGL_EXT_buffer_age"))
            return -1;
        EGLint age = 0;
        if (!eglQuerySurface(display, surface, EGL_BUFFER_AGE_EXT, &age))
            return -1;
        return int(age);
    }
    return -1;
}

int GlSwapHistory::Age() const
{
    const int age = QueryAge();
    return age < 0 ? m_fallbackAge : age;
}

Rect GlSwapHistory::RegionToCopy(const Rect& dirty, const Rect& whole, int age) const
{
    // A buffer of age n holds the frame of n presents ago: it lacks the changes of the n - 1
    // presents since, and this one's. One written before the history began holds nothing.
    if (age <= 0 || age > kMaxAge || age > m_known)
        return whole;
    Rect region = dirty;
    for (int i = 0; i + 1 < age; ++i)
        region = Union(region, m_changed[size_t(i)]);
    return Intersect(region, whole);
}

void GlSwapHistory::Presented(const Rect& dirty)
{
    for (size_t i = m_changed.size() - 1; i > 0; --i)
        m_changed[i] = m_changed[i - 1];
    m_changed[0] = dirty;
    if (m_known < kMaxAge)
        ++m_known;
}

void GlSwapHistory::Forget()
{
    m_known = 0;
}
} // namespace qv::gfx
