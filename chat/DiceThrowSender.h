// Sends a throw's records to the other users ("DIETR" from the host, "DIETQ" to it).
#pragma once

#include <cstdint>
#include <vector>

class IDiceThrowSender
{
public:
    virtual ~IDiceThrowSender() = default;
    virtual void SendThrow(const std::vector<uint8_t>& payload) = 0;
};
