// The yardstick of the map frame benchmark: a plain SDL2 + OpenGL 3.3 program, none of the
// program's own code, that clears, draws a backdrop picture (the rest of the screen: what the
// desktop and the map's window show around the map) where the map does not cover it, draws a
// map picture (one texture) scaled into a rectangle and textured quads over it in order (token
// pictures, side by side in one texture: one draw), and swaps. The program leaves out what the
// opaque map hides, and so does this one; the backdrop can also be drawn over the whole window
// under the map, as the yardstick of earlier rounds did.
//
//   bench_BareMap <width> <height> <backdrop picture> <map picture> <quad picture>...
//
// It reads commands on its standard input and answers each on its standard output:
//   view <scale> <x> <y> <left> <top> <right> <bottom>  the map's scale and top-left corner, and
//                                                       the rectangle it is drawn within
//   quads <count>, then count lines <picture> <x> <y> <w> <h> <tint 0xAARRGGBB>
//   frames <count> [<backdrop 0|1|2>]   draws count frames: 0 without the backdrop, 1 with it
//                    around the map (the default), 2 with it over the whole window; answers the
//                    median processor time of a frame in ms (the whole process: the driver's
//                    threads included)
//   quit
#include <FreeImage.h>
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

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
    vColour = aColour.bgra;
    gl_Position = vec4(aPos.x / uTarget.x * 2.0 - 1.0, 1.0 - aPos.y / uTarget.y * 2.0, 0.0, 1.0);
}
)";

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

struct Vertex
{
    float x, y, u, v;
    uint32_t colour;
};

struct Picture
{
    GLuint texture = 0;
    int width = 0, height = 0;
};

struct Quad
{
    int picture;
    float x, y, w, h;
    uint32_t tint;
};

double ProcessCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// A picture file as a texture, rows top first, blue-green-red-alpha.
Picture LoadPicture(const char* path)
{
    Picture picture;
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path, 0), path, 0);
    FIBITMAP* bgra = dib ? FreeImage_ConvertTo32Bits(dib) : nullptr;
    if (!bgra)
        return picture;
    FreeImage_FlipVertical(bgra);
    picture.width = int(FreeImage_GetWidth(bgra));
    picture.height = int(FreeImage_GetHeight(bgra));
    glGenTextures(1, &picture.texture);
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, int(FreeImage_GetPitch(bgra) / 4));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 FreeImage_GetBits(bgra));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    FreeImage_Unload(bgra);
    FreeImage_Unload(dib);
    return picture;
}

// The pictures side by side in one texture; each picture's place (left edge) in it.
Picture LoadStrip(const std::vector<const char*>& paths, std::vector<Picture>& places)
{
    std::vector<FIBITMAP*> bitmaps;
    Picture strip;
    for (const char* path : paths)
    {
        FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(path, 0), path, 0);
        FIBITMAP* bgra = dib ? FreeImage_ConvertTo32Bits(dib) : nullptr;
        if (dib)
            FreeImage_Unload(dib);
        if (!bgra)
            continue;
        FreeImage_FlipVertical(bgra);
        Picture place;
        place.texture = GLuint(strip.width); // the left edge in the strip
        place.width = int(FreeImage_GetWidth(bgra));
        place.height = int(FreeImage_GetHeight(bgra));
        places.push_back(place);
        strip.width += place.width;
        strip.height = std::max(strip.height, place.height);
        bitmaps.push_back(bgra);
    }
    std::vector<uint32_t> pixels(size_t(strip.width) * size_t(strip.height), 0);
    for (size_t i = 0; i < bitmaps.size(); ++i)
        for (int y = 0; y < places[i].height; ++y)
            std::copy_n(reinterpret_cast<const uint32_t*>(FreeImage_GetScanLine(bitmaps[i], y)),
                        places[i].width,
                        pixels.begin() + ptrdiff_t(size_t(y) * size_t(strip.width) + places[i].texture));
    for (FIBITMAP* bitmap : bitmaps)
        FreeImage_Unload(bitmap);
    glGenTextures(1, &strip.texture);
    glBindTexture(GL_TEXTURE_2D, strip.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, strip.width, strip.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return strip;
}

GLuint Program()
{
    auto compile = [](GLenum kind, const char* text)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    glLinkProgram(program);
    return program;
}

void AddQuad(std::vector<Vertex>& out, float x, float y, float w, float h, uint32_t tint, float u0 = 0,
             float v0 = 0, float u1 = 1, float v1 = 1)
{
    const Vertex a{x, y, u0, v0, tint}, b{x + w, y, u1, v0, tint}, c{x, y + h, u0, v1, tint},
        d{x + w, y + h, u1, v1, tint};
    out.insert(out.end(), {a, b, c, c, b, d});
}

// The backdrop over the window but for the rectangle (left, top, right, bottom): up to four
// bands around it, each showing its own part of the picture.
void AddBackdropAround(std::vector<Vertex>& out, float width, float height, float left, float top, float right,
                       float bottom)
{
    auto band = [&](float x0, float y0, float x1, float y1)
    {
        if (x1 > x0 && y1 > y0)
            AddQuad(out, x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, x0 / width, y0 / height, x1 / width, y1 / height);
    };
    band(0, 0, width, top);
    band(0, bottom, width, height);
    band(0, top, left, bottom);
    band(right, top, width, bottom);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(
            stderr,
            "usage: bench_BareMap <width> <height> <backdrop picture> <map picture> <quad picture>...\n");
        return 1;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("BareMap", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
    {
        std::fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    FreeImage_Initialise(FALSE);
    const Picture backdrop = LoadPicture(argv[3]);
    const Picture map = LoadPicture(argv[4]);
    std::vector<Picture> pictures;
    const Picture strip = LoadStrip(std::vector<const char*>(argv + 5, argv + argc), pictures);
    const GLuint program = Program();
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "uTarget"), float(width), float(height));
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, colour)));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    float scale = 1, originX = 0, originY = 0;
    int left = 0, top = 0, right = width, bottom = height;
    std::vector<Quad> quads;
    std::string command;
    while (std::cin >> command)
    {
        if (command == "view")
            std::cin >> scale >> originX >> originY >> left >> top >> right >> bottom;
        else if (command == "quads")
        {
            size_t count = 0;
            std::cin >> count;
            quads.resize(count);
            for (Quad& q : quads)
                std::cin >> q.picture >> q.x >> q.y >> q.w >> q.h >> std::hex >> q.tint >> std::dec;
        }
        else if (command == "frames")
        {
            int count = 0, withBackdrop = 1;
            std::cin >> count;
            if (std::cin.peek() == ' ')
                std::cin >> withBackdrop;
            std::vector<double> times;
            for (int frame = 0; frame < count; ++frame)
            {
                const double start = ProcessCpuMs();
                // The vertices of a frame: the backdrop, the map, then the quads in order.
                std::vector<Vertex> vertices;
                const float mapRight = originX + map.width * scale, mapBottom = originY + map.height * scale;
                if (withBackdrop == 2)
                    AddQuad(vertices, 0, 0, float(width), float(height), 0xFFFFFFFF);
                else if (withBackdrop == 1)
                    AddBackdropAround(vertices, float(width), float(height), std::max(float(left), originX),
                                      std::max(float(top), originY), std::min(float(right), mapRight),
                                      std::min(float(bottom), mapBottom));
                const GLsizei backdropVertices = GLsizei(vertices.size());
                AddQuad(vertices, originX, originY, map.width * scale, map.height * scale, 0xFFFFFFFF);
                for (const Quad& q : quads)
                    if (size_t(q.picture) < pictures.size())
                    {
                        const Picture& place = pictures[size_t(q.picture)];
                        AddQuad(vertices, q.x, q.y, q.w, q.h, q.tint,
                                float(place.texture) / float(strip.width), 0,
                                float(place.texture + GLuint(place.width)) / float(strip.width),
                                float(place.height) / float(strip.height));
                    }
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                             GL_STREAM_DRAW);
                glDisable(GL_SCISSOR_TEST);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                if (backdropVertices > 0 && backdrop.texture)
                {
                    glBindTexture(GL_TEXTURE_2D, backdrop.texture);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                    glDrawArrays(GL_TRIANGLES, 0, backdropVertices);
                }
                glEnable(GL_SCISSOR_TEST);
                glScissor(left, height - bottom, right - left, bottom - top);
                glBindTexture(GL_TEXTURE_2D, map.texture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, scale < 1 ? GL_LINEAR : GL_NEAREST);
                glDrawArrays(GL_TRIANGLES, backdropVertices, 6);
                const GLsizei quadsFrom = backdropVertices + 6;
                if (GLsizei(vertices.size()) > quadsFrom)
                {
                    glBindTexture(GL_TEXTURE_2D, strip.texture);
                    glDrawArrays(GL_TRIANGLES, quadsFrom, GLsizei(vertices.size()) - quadsFrom);
                }
                SDL_GL_SwapWindow(window);
                times.push_back(ProcessCpuMs() - start);
                SDL_Event event;
                while (SDL_PollEvent(&event))
                {
                }
            }
            std::sort(times.begin(), times.end());
            std::cout << (times.empty() ? 0.0 : times[times.size() / 2]) << std::endl;
        }
        else if (command == "quit")
            break;
    }
    FreeImage_DeInitialise();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
