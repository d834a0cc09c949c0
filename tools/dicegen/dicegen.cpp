// Makes the die meshes and their number textures from the dice geometry, as a C++ source.
//
//   qv_dicegen <font.ttf> <output.cpp> [picture folder]
//
// Each face of a die becomes a flat polygon (a triangle fan) whose corners are sorted around the
// face, centred on the mean of the die's corners as the physics centres the die. Each face owns
// one 64x64 cell of the texture, holding its value drawn with the font as alpha over white; on a
// d4 a side carries the values of its three corners, each pointing at its corner. The output
// depends only on the tables and the font, so its digest is fixed. The folder, when given,
// receives the textures as PNG files to look at.
#include "chat/DieSolid.h"
#include "chat/DieType.h"

#include "tools/common/FreeTypeText.h"
#include <zlib.h>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using tooltext::Font;
using tooltext::TextMask;

constexpr int kTextureWidth = 256;
constexpr int kCell = 64;
constexpr int kTextureHeights[kDieTypeCount] = {320, 192, 256, 128, 128, 64, 256};

struct Vertex
{
    glm::vec3 position, normal;
    glm::vec2 uv;
};

// A white picture whose alpha holds the numbers.
struct Picture
{
    int width, height;
    std::vector<unsigned char> alpha;
};


// Draws a text mask centred at (cx, cy) with its top pointing along the unit vector up (picture
// pixels, y down), sampling bilinearly; only inside the cell at (cellX, cellY).
void Stamp(Picture& picture, const TextMask& text, float cx, float cy, glm::vec2 up, int cellX, int cellY)
{
    const glm::vec2 right(-up.y, up.x);
    for (int y = cellY; y < cellY + kCell; ++y)
        for (int x = cellX; x < cellX + kCell; ++x)
        {
            const glm::vec2 d(x + 0.5f - cx, y + 0.5f - cy);
            // Text coordinates, the mask's centre at its middle; its rows go against up.
            const float tx = glm::dot(d, right) + text.width * 0.5f - 0.5f;
            const float ty = -glm::dot(d, up) + text.height * 0.5f - 0.5f;
            const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
            const float fx = tx - x0, fy = ty - y0;
            auto at = [&](int u, int v) -> float {
                if (u < 0 || v < 0 || u >= text.width || v >= text.height)
                    return 0.0f;
                return text.alpha[static_cast<size_t>(v) * text.width + u];
            };
            const float value = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                                (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
            unsigned char& a = picture.alpha[static_cast<size_t>(y) * picture.width + x];
            a = std::max(a, static_cast<unsigned char>(std::lround(std::min(255.0f, value))));
        }
}

// The largest size up to `largest` at which the text fits into width x height pixels.
TextMask Fit(Font& font, const std::string& text, int largest, float width, float height)
{
    for (int size = largest; size > 6; --size)
    {
        TextMask mask = font.Render(text, size);
        if (mask.width <= width && mask.height <= height)
            return mask;
    }
    return font.Render(text, 6);
}

std::string Label(int type, int value)
{
    if (type == DieTypeD100)
        return value == 0 ? "00" : std::to_string(value);
    return std::to_string(value);
}

struct Face
{
    std::vector<int> corners; // sorted around the outward normal
    int first;                // the face table's first corner
};

// The faces of the mesh: the face table's, or the four sides of a d4 (side i opposite corner i).
std::vector<Face> MeshFaces(const DieSolid& solid)
{
    std::vector<Face> faces;
    if (solid.cornersPerFace >= 3)
        for (int f = 0; f < solid.faceCount; ++f)
            faces.push_back(Face{std::vector<int>(solid.faces[f].corners, solid.faces[f].corners + solid.cornersPerFace),
                                 solid.faces[f].corners[0]});
    else
        for (int opposite = 0; opposite < solid.particleCount; ++opposite)
        {
            Face face;
            for (int c = 0; c < solid.particleCount; ++c)
                if (c != opposite)
                    face.corners.push_back(c);
            face.first = face.corners[0];
            faces.push_back(face);
        }
    return faces;
}

struct Mesh
{
    std::vector<Vertex> vertices;
    std::vector<unsigned> indices;
    Picture texture;
};

Mesh Build(int type, Font& font)
{
    const DieSolid& solid = *FindDieSolid(type);
    glm::vec3 mean(0.0f);
    for (int i = 0; i < solid.particleCount; ++i)
        mean += solid.restPositions[i];
    mean /= static_cast<float>(solid.particleCount);
    auto corner = [&](int i) { return solid.restPositions[i] - mean; };

    Mesh mesh;
    mesh.texture = Picture{kTextureWidth, kTextureHeights[type],
                           std::vector<unsigned char>(static_cast<size_t>(kTextureWidth) * kTextureHeights[type], 0)};
    const std::vector<Face> faces = MeshFaces(solid);
    for (size_t f = 0; f < faces.size(); ++f)
    {
        Face face = faces[f];
        glm::vec3 centre(0.0f);
        for (int c : face.corners)
            centre += corner(c);
        centre /= static_cast<float>(face.corners.size());
        // Sorted around the direction from the die's centre, which every face of these convex
        // dice faces; then the normal from the polygon's own turn (Newell).
        auto sortAround = [&](const glm::vec3& axis) {
            const glm::vec3 d0 = corner(face.first) - centre;
            const glm::vec3 e1 = glm::normalize(d0 - axis * glm::dot(d0, axis));
            const glm::vec3 e2 = glm::cross(axis, e1);
            auto angle = [&](int c) {
                const glm::vec3 d = corner(c) - centre;
                const float a = std::atan2(glm::dot(d, e2), glm::dot(d, e1));
                return a < -1e-6f ? a + 6.2831853f : std::max(a, 0.0f);
            };
            std::stable_sort(face.corners.begin(), face.corners.end(),
                             [&](int a, int b) { return angle(a) < angle(b); });
        };
        sortAround(glm::normalize(centre));
        glm::vec3 normal(0.0f);
        for (size_t i = 0; i < face.corners.size(); ++i)
            normal += glm::cross(corner(face.corners[i]) - centre,
                                 corner(face.corners[(i + 1) % face.corners.size()]) - centre);
        normal = glm::normalize(normal);
        if (glm::dot(normal, centre) < 0)
            normal = -normal;
        sortAround(normal);

        // The number's up: toward the table's first corner on a kite, else toward the middle of
        // the first edge.
        const bool kite = type == DieTypeD10 || type == DieTypeD100;
        glm::vec3 up = kite ? corner(face.corners[0]) - centre
                            : 0.5f * (corner(face.corners[0]) + corner(face.corners[1])) - centre;
        up = glm::normalize(up - normal * glm::dot(up, normal));
        // Seen from outside, looking along -normal in the left-handed world.
        const glm::vec3 right = glm::cross(up, -normal);

        float reach = 0.0f;
        for (int c : face.corners)
            reach = std::max(reach, glm::length(corner(c) - centre));
        const float scale = (kCell * 0.5f - 3.0f) / reach; // pixels per world unit
        const int cellX = static_cast<int>(f % 4) * kCell, cellY = static_cast<int>(f / 4) * kCell;
        const float cx = cellX + kCell * 0.5f, cy = cellY + kCell * 0.5f;
        auto toPixel = [&](const glm::vec3& p) {
            const glm::vec3 d = p - centre;
            return glm::vec2(cx + scale * glm::dot(d, right), cy - scale * glm::dot(d, up));
        };

        const unsigned base = static_cast<unsigned>(mesh.vertices.size());
        for (int c : face.corners)
        {
            const glm::vec2 px = toPixel(corner(c));
            mesh.vertices.push_back(Vertex{corner(c), normal,
                                           glm::vec2(px.x / kTextureWidth, px.y / static_cast<float>(mesh.texture.height))});
        }
        for (unsigned i = 1; i + 1 < face.corners.size(); ++i)
        {
            mesh.indices.push_back(base);
            mesh.indices.push_back(base + i);
            mesh.indices.push_back(base + i + 1);
        }

        // The inscribed radius in pixels bounds the number.
        float inner = reach;
        for (size_t i = 0; i < face.corners.size(); ++i)
        {
            const glm::vec3 a = corner(face.corners[i]) - centre;
            const glm::vec3 b = corner(face.corners[(i + 1) % face.corners.size()]) - centre;
            const glm::vec3 edge = glm::normalize(b - a);
            inner = std::min(inner, glm::length(a - edge * glm::dot(a, edge)));
        }
        inner *= scale;
        if (solid.cornersPerFace >= 3)
        {
            const TextMask text = Fit(font, Label(type, solid.faces[f].value), 40, inner * 1.5f, inner * 1.05f);
            Stamp(mesh.texture, text, cx, cy, glm::vec2(0, -1), cellX, cellY);
        }
        else
            for (int c : face.corners)
            {
                int value = 0;
                for (int v = 0; v < solid.faceCount; ++v)
                    if (solid.faces[v].corners[0] == c)
                        value = solid.faces[v].value;
                const glm::vec2 tip = toPixel(corner(c));
                const glm::vec2 towards = glm::normalize(tip - glm::vec2(cx, cy));
                const glm::vec2 at = glm::vec2(cx, cy) + (tip - glm::vec2(cx, cy)) * 0.5f;
                const TextMask text = Fit(font, Label(type, value), 22, inner * 0.8f, inner * 0.8f);
                Stamp(mesh.texture, text, at.x, at.y, towards, cellX, cellY);
            }
    }
    return mesh;
}

void PutBig32(std::string& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out += static_cast<char>((v >> s) & 0xFF);
}

void Chunk(std::string& out, const char* kind, const std::string& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    out += body;
    PutBig32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A white RGBA PNG whose alpha is the picture's.
std::string Png(const Picture& picture)
{
    std::string raw;
    for (int y = 0; y < picture.height; ++y)
    {
        raw += '\0';
        for (int x = 0; x < picture.width; ++x)
        {
            raw.append(3, '\xFF');
            raw += static_cast<char>(picture.alpha[static_cast<size_t>(y) * picture.width + x]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);
    std::string header;
    PutBig32(header, static_cast<uint32_t>(picture.width));
    PutBig32(header, static_cast<uint32_t>(picture.height));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

std::string Number(float value)
{
    if (!std::isfinite(value))
    {
        std::fprintf(stderr, "dicegen: a number of the geometry is not finite\n");
        std::exit(1);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value == 0.0f ? 0.0f : value); // no "-0"
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <font.ttf> <output.cpp> [picture folder]\n", argv[0]);
        return 2;
    }
    Font font;
    if (!font.Open(argv[1]))
    {
        std::fprintf(stderr, "dicegen: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string out = "// Made by qv_dicegen from the dice geometry: do not edit.\n"
                      "#include \"tools/dicegen/DieMeshData.h\"\n\nnamespace\n{\n";
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        const Mesh mesh = Build(type, font);
        const std::string n = std::to_string(type);
        out += "const SDieVertex kVertices" + n + "[] = {\n";
        for (const Vertex& v : mesh.vertices)
            out += "    {" + Number(v.position.x) + ", " + Number(v.position.y) + ", " + Number(v.position.z) + ", " +
                   Number(v.normal.x) + ", " + Number(v.normal.y) + ", " + Number(v.normal.z) + ", " + Number(v.uv.x) +
                   ", " + Number(v.uv.y) + "},\n";
        out += "};\nconst uint16_t kIndices" + n + "[] = {";
        for (size_t i = 0; i < mesh.indices.size(); ++i)
            out += (i % 24 ? " " : "\n    ") + std::to_string(mesh.indices[i]) + ",";
        const std::string png = Png(mesh.texture);
        out += "\n};\nconst unsigned char kPng" + n + "[] = {";
        for (size_t i = 0; i < png.size(); ++i)
            out += (i % 24 ? " " : "\n    ") + std::to_string(static_cast<unsigned char>(png[i])) + ",";
        out += "\n};\n";
        if (argc > 3)
        {
            const std::string path = std::string(argv[3]) + "/" + GetDieTypeName(type) + ".png";
            std::filesystem::create_directories(argv[3]);
            if (FILE* file = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(png.data(), 1, png.size(), file);
                std::fclose(file);
            }
        }
    }
    out += "const SDieMeshData kData[] = {\n";
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        const std::string n = std::to_string(type);
        out += "    {kVertices" + n + ", static_cast<int>(sizeof kVertices" + n + " / sizeof kVertices" + n +
               "[0]), kIndices" + n + ", static_cast<int>(sizeof kIndices" + n + " / sizeof kIndices" + n +
               "[0]), kPng" + n + ", sizeof kPng" + n + ", " + std::to_string(kTextureWidth) + ", " +
               std::to_string(kTextureHeights[type]) + "},\n";
    }
    out += "};\n} // namespace\n\nconst SDieMeshData* FindDieMeshData(int type)\n{\n"
           "    return type >= 0 && type < static_cast<int>(sizeof kData / sizeof kData[0]) ? &kData[type] : nullptr;\n}\n";

    const std::string temporary = std::string(argv[2]) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), argv[2]) != 0)
    {
        std::fprintf(stderr, "dicegen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
