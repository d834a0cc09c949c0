// Sending one of the local user's portrait files to the host in CHPDQ chunks.
#include "net/PortraitUpload.h"

#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/ImageHeader.h"

#include <algorithm>
#include <cstring>

// Only the header is read, so an oversized picture is refused without being decoded, and a header
// problem is reported before the size check. A side of exactly kMaxPortraitSide passes: 1024x1024
// is taken, 1025x10 is not.
std::string PortraitPictureProblem(const void* data, size_t size)
{
    qv::gfx::ImageHeader header = qv::gfx::ReadImageHeader(data, size);
    if (!header.problem.empty())
        return header.problem;
    if (header.width > kMaxPortraitSide || header.height > kMaxPortraitSide)
        return "a portrait of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
               " pixels is larger than " + std::to_string(kMaxPortraitSide) + " pixels on a side";
    return std::string();
}

int SendPortraitData(INetSender& sender, const std::string& fileName, const char* identityId)
{
    // A null id is sent as the empty string, the header's "none".
    std::string id = identityId ? identityId : "";
    if (id.size() > kMaxIdentityIdLength)
    {
        LogConsoleFormat(LogNetwork, LogWarning, "Portrait not sent: identity id '%.40s...' is too long",
                         id.c_str());
        return -1;
    }
    // The name must resolve under the data folder's portraits folder. A refused name gives -1 with
    // a warning, while an unreadable file below gives 0 without one.
    std::optional<std::string> path = qv::ResolveUnder(qv::DataFolderPath() + "portraits", fileName);
    if (!path)
    {
        LogConsoleFormat(LogNetwork, LogWarning, "Portrait not sent: '%s' is not a portrait file name",
                         fileName.c_str());
        return -1;
    }
    std::optional<std::string> data = qv::ReadWholeFile(*path);
    if (!data)
        return 0;
    size_t size = data->size();
    // This rounds up: 16001 bytes make (16001 + 7999) / 8000 = 3 chunks. An empty file makes 0
    // chunks, so nothing is sent and 0 is returned, as for an unreadable file.
    size_t chunks = (size + kPortraitChunkSize - 1) / kPortraitChunkSize;
    // With at most 255 chunks the largest file is 255 * 8000 = 2040000 bytes, and the chunk count
    // fits the single byte written below.
    if (chunks > static_cast<size_t>(kMaxPortraitChunks))
    {
        LogConsoleFormat(LogNetwork, LogWarning, "Portrait '%s' not sent: %zu bytes is more than %d allowed",
                         fileName.c_str(), size, kMaxPortraitChunks * kPortraitChunkSize);
        return -1;
    }
    for (size_t i = 0; i < chunks; ++i)
    {
        size_t offset = i * kPortraitChunkSize;
        // Every chunk is full except the last: 16001 bytes go as 8000, 8000 and 1.
        int length = static_cast<int>(std::min<size_t>(kPortraitChunkSize, size - offset));
        CNetMessage chunk("CHPDQ");
        uint8_t head[2] = {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(chunks)};
        chunk.WriteBytes(head, 2);
        chunk.WriteInt(static_cast<int32_t>(size));
        chunk.WriteInt(length);
        chunk.WriteStdString(id);
        chunk.WriteBytes(data->data() + offset, length);
        sender.SendToHost(chunk);
    }
    return static_cast<int>(chunks);
}

int SendPortraitData(const std::string& fileName, const char* identityId)
{
    INetSender* sender = NetSender();
    return sender ? SendPortraitData(*sender, fileName, identityId) : 0;
}
