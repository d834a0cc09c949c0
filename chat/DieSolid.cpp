// The corner, face and rest tables of the built-in dice.
#include "chat/DieSolid.h"

#include "chat/DieType.h"

#include <iterator>

namespace
{
// Twelve corners, indexed from 0, that the 20 triangular faces below refer to.
const glm::vec3 kD20Corners[] = {
    {0.850651f, 0.0f, 0.525731f},  {0.850651f, 0.0f, -0.525731f},  {0.525731f, 0.850651f, 0.0f},
    {0.525731f, -0.850651f, 0.0f}, {0.0f, -0.525731f, 0.850651f},  {0.0f, 0.525731f, 0.850651f},
    {0.0f, 0.525731f, -0.850651f}, {0.0f, -0.525731f, -0.850651f}, {-0.525731f, -0.850651f, 0.0f},
    {-0.850651f, 0.0f, 0.525731f}, {-0.525731f, 0.850651f, 0.0f},  {-0.850651f, 0.0f, -0.525731f},
};
// Entries are listed in value order. The symmetry search uses an entry's index as the face number,
// and value is what the die shows.
const DieFace kD20Faces[] = {
    {1, {3, 7, 8}},   {2, {2, 6, 10}}, {3, {0, 3, 4}},    {4, {10, 9, 11}}, {5, {7, 6, 11}},
    {6, {5, 4, 9}},   {7, {1, 3, 7}},  {8, {0, 2, 5}},    {9, {4, 8, 9}},   {10, {0, 1, 2}},
    {11, {8, 9, 11}}, {12, {1, 2, 6}}, {13, {7, 8, 11}},  {14, {5, 10, 9}}, {15, {1, 7, 6}},
    {16, {0, 5, 4}},  {17, {0, 1, 3}}, {18, {6, 10, 11}}, {19, {3, 4, 8}},  {20, {2, 5, 10}},
};

// Twenty corners shared by the 12 five-cornered faces below.
const glm::vec3 kD12Corners[] = {
    {0.519615f, -0.519615f, 0.519615f},   {0.32114f, 0.0f, 0.840755f},
    {-0.32114f, 0.0f, 0.840755f},         {-0.519615f, -0.519615f, 0.519615f},
    {0.0f, -0.840755f, 0.32114f},         {0.840755f, -0.32114f, 0.0f},
    {0.519615f, -0.519615f, -0.519615f},  {0.32114f, 0.0f, -0.840755f},
    {0.519615f, 0.519615f, -0.519615f},   {0.840755f, 0.32114f, 0.0f},
    {0.0f, 0.840755f, -0.32114f},         {0.0f, 0.840755f, 0.32114f},
    {0.519615f, 0.519615f, 0.519615f},    {-0.840755f, -0.32114f, 0.0f},
    {-0.519615f, -0.519615f, -0.519615f}, {0.0f, -0.840755f, -0.32114f},
    {-0.519615f, 0.519615f, -0.519615f},  {-0.840755f, 0.32114f, 0.0f},
    {-0.519615f, 0.519615f, 0.519615f},   {-0.32114f, 0.0f, -0.840755f},
};
// Each face names five corners, so the d12 is built with cornersPerFace 5.
const DieFace kD12Faces[] = {
    {1, {9, 12, 11, 8, 10}}, {2, {0, 5, 6, 4, 15}},      {3, {0, 1, 5, 9, 12}},      {4, {3, 2, 13, 17, 18}},
    {5, {1, 2, 11, 12, 18}}, {6, {0, 1, 4, 2, 3}},       {7, {8, 10, 7, 19, 16}},    {8, {6, 7, 15, 14, 19}},
    {9, {5, 6, 9, 8, 7}},    {10, {13, 14, 17, 19, 16}}, {11, {11, 10, 18, 17, 16}}, {12, {4, 15, 14, 3, 13}},
};

// The d10 and the d100 share this shape.
const glm::vec3 kD10Corners[] = {
    {0.809017f, 0.0f, -0.587785f},
    {0.309017f, -0.2169f, -0.951056f},
    {-0.309017f, 0.0f, -0.951056f},
    {-0.809017f, -0.2169f, -0.587785f},
    {-1.0f, 0.0f, 0.0f},
    {-0.809017f, -0.2169f, 0.587785f},
    {-0.309017f, 0.0f, 0.951057f},
    {0.309017f, -0.2169f, 0.951057f},
    {0.809017f, 0.0f, 0.587785f},
    {1.0f, -0.2169f, 0.0f},
    {0.0f, 0.9f, 0.0f},
    {0.0f, -1.1169f, 0.0f},
};
// Every face begins with corner 10 or corner 11: odd values lie on the corner-10 side and even
// values on the corner-11 side.
const DieFace kD10Faces[] = {
    {1, {10, 2, 1, 0}}, {2, {11, 3, 2, 1}}, {3, {10, 0, 8, 9}}, {4, {11, 9, 7, 8}}, {5, {10, 6, 4, 5}},
    {6, {11, 1, 0, 9}}, {7, {10, 4, 3, 2}}, {8, {11, 5, 3, 4}}, {9, {10, 8, 7, 6}}, {10, {11, 7, 6, 5}},
};
// These are the same corner lists as kD10Faces, in the same order; only the values differ. The
// face that reads 1 on a d10 reads 10 here, and the d10's 10 reads 0.
const DieFace kD100Faces[] = {
    {10, {10, 2, 1, 0}}, {20, {11, 3, 2, 1}}, {30, {10, 0, 8, 9}}, {40, {11, 9, 7, 8}}, {50, {10, 6, 4, 5}},
    {60, {11, 1, 0, 9}}, {70, {10, 4, 3, 2}}, {80, {11, 5, 3, 4}}, {90, {10, 8, 7, 6}}, {0, {11, 7, 6, 5}},
};

// Six corners on the axes, shared by the 8 triangular faces below.
const glm::vec3 kD8Corners[] = {
    {1.1f, 0.0f, 0.0f},  {0.0f, 1.1f, 0.0f},  {0.0f, 0.0f, 1.1f},
    {0.0f, -1.1f, 0.0f}, {0.0f, 0.0f, -1.1f}, {-1.1f, 0.0f, 0.0f},
};
const DieFace kD8Faces[] = {
    {1, {0, 1, 4}}, {2, {3, 4, 5}}, {3, {1, 4, 5}}, {4, {0, 4, 3}},
    {5, {1, 2, 5}}, {6, {0, 2, 3}}, {7, {0, 2, 1}}, {8, {2, 3, 5}},
};

// For example, face 1 lists corners 0, 1, 6 and 7, which all have y = -0.625, while face 6 lists
// 2, 3, 4 and 5, which all have y = +0.625.
const glm::vec3 kD6Corners[] = {
    {-0.625f, -0.625f, 0.625f},  {0.625f, -0.625f, 0.625f},  {-0.625f, 0.625f, 0.625f},
    {0.625f, 0.625f, 0.625f},    {-0.625f, 0.625f, -0.625f}, {0.625f, 0.625f, -0.625f},
    {-0.625f, -0.625f, -0.625f}, {0.625f, -0.625f, -0.625f},
};
const DieFace kD6Faces[] = {
    {1, {0, 1, 6, 7}}, {2, {2, 0, 3, 1}}, {3, {0, 2, 4, 6}},
    {4, {1, 3, 5, 7}}, {5, {6, 4, 7, 5}}, {6, {2, 3, 4, 5}},
};

// A d4 reads the corner on top. The apex stands at the height of a regular tetrahedron over the
// base, so that no face is favoured.
const glm::vec3 kD4Corners[] = {
    {0.0f, -0.386236f, -1.029962f},
    {-0.891973f, -0.386236f, 0.514981f},
    {0.891973f, -0.386236f, 0.514981f},
    {0.0f, 1.070350f, 0.0f},
};
// Each face names a single corner, so the d4 is built with cornersPerFace 1. Value 4 is corner 3,
// the apex at (0, 1.07, 0), which points up when the die lies on the base formed by corners 0, 1
// and 2.
const DieFace kD4Faces[] = {{1, {1}}, {2, {2}}, {3, {0}}, {4, {3}}};

// The corner and face counts come from the array types, so particleCount and faceCount always
// match the table lengths. cornersPerFace is how many entries of each DieFace::corners the
// symmetry code reads, so it must not exceed 5.
template <size_t Corners, size_t Faces>
constexpr DieSolid MakeSolid(const glm::vec3 (&corners)[Corners], const DieFace (&faces)[Faces],
                             int cornersPerFace, int firstReference, int secondReference, float restHeight,
                             float drawLift)
{
    // The argument order follows the field order of DieSolid, since this is aggregate
    // initialisation.
    return DieSolid{static_cast<int>(Corners),
                    corners,
                    static_cast<int>(Faces),
                    cornersPerFace,
                    faces,
                    firstReference,
                    secondReference,
                    restHeight,
                    drawLift};
}

// Indexed by DieType.
const DieSolid kSolids[kDieTypeCount] = {
    MakeSolid(kD20Corners, kD20Faces, 3, 0, 3, -0.776933f, 0.0f),
    MakeSolid(kD12Corners, kD12Faces, 5, 0, 13, -0.700954f, 0.0f),
    MakeSolid(kD10Corners, kD10Faces, 4, 11, 3, -0.655562f, 0.0f),
    MakeSolid(kD8Corners, kD8Faces, 3, 0, 3, -0.625286f, 0.0f),
    MakeSolid(kD6Corners, kD6Faces, 4, 0, 3, -0.618250f, 0.0f),
    MakeSolid(kD4Corners, kD4Faces, 1, 3, 0, -0.361484f, -0.2f),
    MakeSolid(kD10Corners, kD100Faces, 4, 11, 3, -0.655562f, 0.0f),
};

// These checks fail the build if a table row is added or removed. For the d20, 12 corners give
// PairCount 12·11/2 = 66.
static_assert(std::size(kD20Corners) == 12 && std::size(kD20Faces) == 20);
// Twenty corners give 190 pairs.
static_assert(std::size(kD12Corners) == 20 && std::size(kD12Faces) == 12);
// The d10 and d100 share one corner table, so both face lists must cover the same ten faces.
static_assert(std::size(kD10Corners) == 12 && std::size(kD10Faces) == 10 && std::size(kD100Faces) == 10);
static_assert(std::size(kD8Corners) == 6 && std::size(kD8Faces) == 8);
static_assert(std::size(kD6Corners) == 8 && std::size(kD6Faces) == 6);
static_assert(std::size(kD4Corners) == 4 && std::size(kD4Faces) == 4);
} // namespace

// The unsigned cast folds the negative case into the same comparison: -1 becomes 4294967295 and is
// refused.
const DieSolid* FindDieSolid(int type)
{
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(kDieTypeCount))
        return nullptr;
    // The pointer is to a static table, so it stays valid for the life of the program and the
    // caller never frees it.
    return &kSolids[type];
}
