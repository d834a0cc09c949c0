// One thrown die as it travels in "DIETQ" and "DIETR": 108 little-endian bytes per die, and the
// thrower's throw area after the last record.
#pragma once

#include "chat/DieOwner.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

class CDieBody;

struct DieThrowRecord
{
    static constexpr int kSize = 108;
    static constexpr uint8_t kLead = 0xFF;

    int type = 0;
    uint32_t colour = 0;
    uint32_t colourFlags = 0;
    int mode = 0;
    glm::mat4 rotation{1.0f}; // row by row
    glm::vec3 centre{0.0f};
    glm::vec3 velocity{0.0f};
    // The corner renumbering the thrower's launch drew, carried in the record's spare byte 1
    // so that every copy of the die rolls as the thrower's did.
    int numbering = 0;
};

// A received throw: its records and, when the thrower sent it, the area its dice rolled in.
struct DieThrow
{
    std::vector<DieThrowRecord> records;
    std::optional<DieArea> throwArea;
};

// The throw area follows the records in 16 bytes (four floats): a reader that takes only whole
// records ignores it.
constexpr int kDieThrowAreaSize = 16;

void AppendDieThrowRecord(std::vector<uint8_t>& payload, const DieThrowRecord& record);
void AppendDieThrowArea(std::vector<uint8_t>& payload, const DieArea& area);

// Reads the records of a payload, at most maxRecords. Reading stops at the first record that is
// not sound: no lead byte, a die type out of range, a renumbering the type does not have, a
// number that is not finite, a centre or velocity out of all reach, or a matrix that is no
// rotation. A trailing area that is not finite or empty is left out.
DieThrow ReadDieThrow(const uint8_t* payload, int length, int maxRecords);

// The record of a die in the hand about to be thrown.
DieThrowRecord MakeDieThrowRecord(const CDieBody& die, const glm::vec3& velocity, int mode, int numbering);
// Puts the die where the record says and launches it, the same on the thrower's machine and on
// every other: the outcome depends on the record alone. False when the record's renumbering does
// not fit the die.
bool LaunchFromRecord(CDieBody& die, const DieThrowRecord& record);
