// Writing, checking and launching the records of a throw.
#include "chat/DieThrowRecord.h"

#include "chat/DieBody.h"
#include "chat/DieSymmetry.h"
#include "chat/DieType.h"

#include <cmath>
#include <cstring>

namespace
{
// Far beyond any window: a centre or speed past this is no throw a program made.
constexpr float kMaxCoordinate = 10000.0f;
// Within compares each component against these limits.
constexpr float kMaxSpeed = 10000.0f;

// The least significant byte goes first: 0x11223344 is written as 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// memcpy reads the float's bit pattern without type punning, and it is then sent in the same byte
// order as an integer.
void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// This is the inverse of PutU32. The caller must make sure four readable bytes are present.
uint32_t GetU32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

float GetFloat(const uint8_t* in)
{
    const uint32_t bits = GetU32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// isfinite has to be checked first: fabs(NaN) > limit is false, so a NaN would otherwise pass.
bool Within(const glm::vec3& v, float limit)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > limit)
            return false;
    return true;
}

// A turn: orthonormal rows, no translation or projection, not a mirror.
bool IsRotation(const glm::mat4& m)
{
    // The finite check comes first because NaN fails every comparison, and the orthonormal test
    // below would then let it through.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c]))
                return false;
    // The fourth row and column must be exactly those of the identity.
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][0] != 0.0f || m[3][1] != 0.0f ||
        m[3][2] != 0.0f || m[3][3] != 1.0f)
        return false;
    const glm::vec3 rows[3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    // The rows must be of unit length and mutually perpendicular, each dot product within 1e-3 of
    // the identity's.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (std::fabs(glm::dot(rows[a], rows[b]) - (a == b ? 1.0f : 0.0f)) > 1e-3f)
                return false;
    // A positive triple product rules out a mirror, whose rows would give a negative determinant.
    return glm::dot(glm::cross(rows[0], rows[1]), rows[2]) > 0.0f;
}

// The caller guarantees kSize (108) readable bytes at in.
std::optional<DieThrowRecord> ReadRecord(const uint8_t* in)
{
    if (in[0] != DieThrowRecord::kLead)
        return std::nullopt;
    DieThrowRecord record;
    // Byte 1 holds the renumbering (0 to 255). Bytes 2 and 3 are not read. The type is tested
    // before the symmetry lookup, and a group of n renumberings accepts 0 to n-1.
    record.numbering = in[1];
    record.type = static_cast<int32_t>(GetU32(in + 4));
    if (record.type < 0 || record.type >= kDieTypeCount ||
        record.numbering >= static_cast<int>(GetDieSymmetries(record.type).size()))
        return std::nullopt;
    // The colour, flags and mode are taken as sent.
    record.colour = GetU32(in + 8);
    record.colourFlags = GetU32(in + 12);
    record.mode = static_cast<int32_t>(GetU32(in + 16));
    // The rotation fills bytes 20 to 83 as 16 floats. The centre takes 84 to 95 and the velocity
    // 96 to 107, ending at 108, which is kSize.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            record.rotation[r][c] = GetFloat(in + 20 + 4 * (4 * r + c));
    for (int i = 0; i < 3; ++i)
    {
        record.centre[i] = GetFloat(in + 84 + 4 * i);
        record.velocity[i] = GetFloat(in + 96 + 4 * i);
    }
    // Any one failed test drops the whole record.
    if (!IsRotation(record.rotation) || !Within(record.centre, kMaxCoordinate) ||
        !Within(record.velocity, kMaxSpeed))
        return std::nullopt;
    return record;
}
} // namespace

void AppendDieThrowRecord(std::vector<uint8_t>& payload, const DieThrowRecord& record)
{
    payload.push_back(DieThrowRecord::kLead);
    payload.push_back(static_cast<uint8_t>(record.numbering));
    // Bytes 2 and 3 are always written as zero.
    payload.push_back(0);
    payload.push_back(0);
    PutU32(payload, static_cast<uint32_t>(record.type));
    PutU32(payload, record.colour);
    PutU32(payload, record.colourFlags);
    PutU32(payload, static_cast<uint32_t>(record.mode));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            PutFloat(payload, record.rotation[r][c]);
    for (int i = 0; i < 3; ++i)
        PutFloat(payload, record.centre[i]);
    for (int i = 0; i < 3; ++i)
        PutFloat(payload, record.velocity[i]);
}

// The order xmin, xmax, ymin, ymax matches the four reads of the tail in ReadDieThrow.
void AppendDieThrowArea(std::vector<uint8_t>& payload, const DieArea& area)
{
    PutFloat(payload, area.xmin);
    PutFloat(payload, area.xmax);
    PutFloat(payload, area.ymin);
    PutFloat(payload, area.ymax);
}

DieThrow ReadDieThrow(const uint8_t* payload, int length, int maxRecords)
{
    DieThrow result;
    // A null or empty payload gives no records and no area.
    if (!payload || length <= 0)
        return result;
    // Only whole records are counted: 232 bytes give 2 records with 16 bytes left over.
    const int count = length / DieThrowRecord::kSize;
    for (int i = 0; i < count && i < maxRecords; ++i)
    {
        std::optional<DieThrowRecord> record = ReadRecord(payload + i * DieThrowRecord::kSize);
        // Reading stops at the first unsound record, so any later record is dropped even if it is
        // sound.
        if (!record)
            break;
        result.records.push_back(*record);
    }
    // The area is read only when exactly 16 bytes remain: 232 = 2·108 + 16 has an area, and 220
    // leaves 4, so it has none. The tail is found from count, even when maxRecords or a bad record
    // stopped reading earlier.
    if (length - count * DieThrowRecord::kSize == kDieThrowAreaSize)
    {
        const uint8_t* tail = payload + count * DieThrowRecord::kSize;
        const DieArea area{GetFloat(tail), GetFloat(tail + 4), GetFloat(tail + 8), GetFloat(tail + 12)};
        // The width and height must both be positive and less than 20000.
        const bool sound = std::isfinite(area.xmin) && std::isfinite(area.xmax) && std::isfinite(area.ymin) &&
                           std::isfinite(area.ymax) && area.xmin < area.xmax && area.ymin < area.ymax &&
                           area.xmax - area.xmin < 2 * kMaxCoordinate && area.ymax - area.ymin < 2 * kMaxCoordinate;
        if (sound)
            result.throwArea = area;
    }
    return result;
}

// The velocity and renumbering come from the caller; everything else is read from the die.
DieThrowRecord MakeDieThrowRecord(const CDieBody& die, const glm::vec3& velocity, int mode, int numbering)
{
    DieThrowRecord record;
    record.type = die.GetType();
    record.colour = die.GetColour();
    record.colourFlags = die.GetColourFlags();
    record.mode = mode;
    record.rotation = die.GetRotation();
    record.centre = die.GetCentre();
    record.velocity = velocity;
    record.numbering = numbering;
    return record;
}

bool LaunchFromRecord(CDieBody& die, const DieThrowRecord& record)
{
    // Every argument in this sequence comes from the record alone, so two machines given the same
    // record make the same calls with the same values.
    die.SetRotationMatrix(record.rotation);
    die.SetCentre(record.centre);
    die.RebuildParticles();
    die.ClearVelocities();
    die.RestartStepCount();
    die.UpdateWorldMatrix();
    // Launch's result is returned unchanged.
    return die.Launch(record.velocity.x, record.velocity.y, record.velocity.z, record.mode, record.numbering);
}
