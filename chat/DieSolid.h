// The shape of each built-in die: corner positions, faces with their values, rest height.
#pragma once

#include <glm/vec3.hpp>

// One face: its value and the corners that point up when the die lies on the opposite face.
struct DieFace
{
    int value;
    int corners[5]; // the first cornersPerFace entries are used
};

// The particle model of one die type. Corner positions are relative to the die's origin;
// the faces, corner numbering and face values match the die meshes and their textures.
struct DieSolid
{
    int particleCount;
    const glm::vec3* restPositions;
    int faceCount;
    int cornersPerFace;
    const DieFace* faces;
    // The two corners from which the die's rotation is recovered.
    int firstReference;
    int secondReference;
    // The centre's z of a die of this type lying on the floor.
    float restHeight;
    // Added to the centre's z when the die is drawn.
    float drawLift;

    int PairCount() const { return particleCount * (particleCount - 1) / 2; }
};

// The solid of a die type, or nullptr for a value that is no DieType.
const DieSolid* FindDieSolid(int type);
