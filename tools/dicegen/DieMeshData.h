// The die meshes and number textures the dice generator makes at build time, one per DieType.
#pragma once

#include <cstddef>
#include <cstdint>

// One vertex: position (centred on the mean of the die's corners), outward normal, texture
// coordinates.
struct SDieVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

struct SDieMeshData
{
    const SDieVertex* vertices;
    int vertexCount;
    // Triangles, three indices each; the corners of a face run clockwise seen from outside in
    // the left-handed world, so the default culling keeps the outside.
    const uint16_t* indices;
    int indexCount;
    // The number texture as PNG with alpha: a grid of 64x64 cells four wide, cell i on face i
    // of the die's face table (on a d4, cell i on the side opposite corner i).
    const unsigned char* png;
    size_t pngSize;
    int textureWidth, textureHeight;
};

// The data of a die type, or nullptr for a value that is no DieType.
const SDieMeshData* FindDieMeshData(int type);
