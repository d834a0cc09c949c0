// The row-vector convention of the dice matrices: p x M, "A then B", rows in memory.
#include "chat/RowMatrix.h"

#include <gtest/gtest.h>

namespace
{
const float kHalfPi = 1.5707963f;

void ExpectNear(const glm::vec3& got, const glm::vec3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}
} // namespace

TEST(RowMatrix, RotationsTurnTheWayTheDiceExpect)
{
    const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    struct Case
    {
        const char* what;
        glm::mat4 m;
        glm::vec3 from, to;
    } cases[] = {
        {"a positive turn about z takes x to y", RowMatrix::RotationAxis(z, kHalfPi), x, y},
        {"the axis may have any length", RowMatrix::RotationAxis(z * 3.0f, kHalfPi), x, y},
        {"roll turns about z", RowMatrix::RotationYawPitchRoll(0, 0, kHalfPi), x, y},
        {"pitch turns about x", RowMatrix::RotationYawPitchRoll(0, kHalfPi, 0), y, z},
        {"yaw turns about y", RowMatrix::RotationYawPitchRoll(kHalfPi, 0, 0), z, x},
        {"roll comes before pitch", RowMatrix::RotationYawPitchRoll(0, kHalfPi, kHalfPi), x, z},
        {"pitch comes before yaw", RowMatrix::RotationYawPitchRoll(kHalfPi, kHalfPi, 0), y, x},
        {"a zero axis does not turn", RowMatrix::RotationAxis(glm::vec3(0.0f), 1.0f), x, x},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectNear(RowMatrix::TransformPoint(c.from, c.m), c.to);
    }
}

TEST(RowMatrix, ProductAppliesTheLeftMatrixFirstAndTranslationIsRowThree)
{
    const glm::mat4 turn = RowMatrix::RotationAxis(glm::vec3(0, 0, 1), kHalfPi);
    const glm::mat4 move = RowMatrix::Translation(glm::vec3(10, 20, 30));
    // Turn, then move: (1, 0, 0) -> (0, 1, 0) -> (10, 21, 30).
    ExpectNear(RowMatrix::TransformPoint(glm::vec3(1, 0, 0), RowMatrix::Multiply(turn, move)),
               glm::vec3(10, 21, 30));
    // Move, then turn: (11, 20, 30) -> (-20, 11, 30).
    ExpectNear(RowMatrix::TransformPoint(glm::vec3(1, 0, 0), RowMatrix::Multiply(move, turn)),
               glm::vec3(-20, 11, 30));

    // The memory holds the rows in order: the translation is floats 12 to 14 (as a throw record
    // and the renderer read it).
    const float* memory = &move[0][0];
    EXPECT_EQ(memory[12], 10.0f);
    EXPECT_EQ(memory[13], 20.0f);
    EXPECT_EQ(memory[14], 30.0f);
    EXPECT_FLOAT_EQ(RowMatrix::At(turn, 0, 1), 1.0f); // row 0 is the image of x
}
