// A player's map pictures decoded off the pump thread as they arrive: the bytes that came are
// decoded on a thread of their own, one picture at a time in the order they came, and the pump
// takes each picture a tick later, so that the window keeps answering while a large map is
// decoded.
#pragma once

#include "platform/gfx/DecodedPicture.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDataFile;

class CDownloadedPictures
{
public:
    using Digest = std::array<uint8_t, 20>;

    struct Decoded
    {
        std::string nodePath;    // the image's
        std::string pictureName; // as it was named when the bytes came
        Digest digest{};
        // Null when the bytes did not decode.
        std::unique_ptr<qv::gfx::DecodedPicture> picture;
    };

    static CDownloadedPictures& Instance();

    CDownloadedPictures() = default;
    // Ends its thread once the picture being decoded is (the rest is not).
    ~CDownloadedPictures();
    CDownloadedPictures(const CDownloadedPictures&) = delete;
    CDownloadedPictures& operator=(const CDownloadedPictures&) = delete;

    // Decodes the file's bytes (a picture of that name and digest for the image at the node
    // path) off this thread.
    void Decode(const std::string& nodePath, const std::string& pictureName, const Digest& digest,
                std::unique_ptr<CDataFile> file);
    // The pictures decoded since the last call, in the order they were handed over.
    std::vector<Decoded> TakeDecoded();
    // Whether a picture for the image at the node path is being decoded or waits to be taken.
    bool Decodes(const std::string& nodePath) const;
    // Waits until every picture handed over is decoded (tests).
    void Finish();
    // While held no picture is decoded (tests: what the table sees while one is).
    void Hold(bool held);

private:
    struct STask;
    void Work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a task came, the hold ended, or the thread is to end
    std::condition_variable m_ended; // a task was decoded
    bool m_held = false;
    bool m_stop = false;
    std::vector<std::unique_ptr<STask>> m_tasks; // handed-over order, decoded or not
    std::thread m_thread;
};
