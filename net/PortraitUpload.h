// Sending one of the local user's portrait files to the host in CHPDQ chunks.
#pragma once

#include <cstddef>
#include <string>

class INetSender;

constexpr int kPortraitChunkSize = 8000;
// Chunk numbers and the count travel as single bytes.
constexpr int kMaxPortraitChunks = 255;
// Identity ids are child names of the campaign database.
constexpr size_t kMaxIdentityIdLength = 119;
// A portrait is small: a larger picture is refused from its header, before it is decoded.
constexpr int kMaxPortraitSide = 1024;

// Why the bytes cannot be a portrait (no picture the program reads, or larger than
// kMaxPortraitSide on a side); empty when they can.
std::string PortraitPictureProblem(const void* data, size_t size);

// Reads "portraits/<fileName>" of the data folder and sends it to the host as CHPDQ chunks:
// u8 chunk number (from 1), u8 chunk count, int32 file size, int32 chunk length, string
// identity id ("" when none), the chunk's bytes. Returns the number of chunks sent; 0 when
// the file cannot be read, and -1 (with a Network warning) when it is too big for the chunk
// numbering or the name or id is refused.
int SendPortraitData(INetSender& sender, const std::string& fileName, const char* identityId);
// The same through the session's sender (nothing without one).
int SendPortraitData(const std::string& fileName, const char* identityId);
