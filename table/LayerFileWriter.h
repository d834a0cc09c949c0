// The host's layer files (masks and drawings) written off the pump thread. A save hands over the
// layer as it stands; it is copied a slice per pump step (CLayerCopy: rows about to change are
// copied first) and encoded and written on a worker (CSnapshotEncoder) to a temporary file that
// is renamed into place. A save thus costs the pump a slice whatever the maps' size, and a crash
// while a file is written leaves the file as it was. Each file is written in the order of the
// saves: a newer copy waits for the older one's writing (and replaces a copy that waits with
// it), so that an older layer never lands over a newer one. A save of a layer that is still being
// read (a closed map's drawing, see CLayerFileReader) is written once the read is there: those
// waiting for the save's files wait for it too.
#pragma once

#include "render/RenderTypes.h"
#include "table/LayerCopy.h"
#include "table/SnapshotEncoder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CImageValue;

class CLayerFileWriter
{
public:
    // Pixels copied in one pump step: a few milliseconds.
    static constexpr int64_t kCopyPixelsPerStep = 4 << 20;

    static CLayerFileWriter& Instance();

    // Writes the layer (0 drawing, 1 mask) the image holds now to that name below the host's
    // campaign folder. A copy for the same file still under way is dropped: this one holds it.
    void Write(CImageValue* image, int layer, const std::string& name);
    // The image's layer is being read when a save comes: its file is written once it is there
    // (Write), or is as it should be (Unexpect), and those waiting for the save's files wait
    // for that.
    void Expect(const CImageValue* image, int layer);
    bool Expects(const CImageValue* image, int layer) const;
    void Unexpect(const CImageValue* image, int layer);
    // Whether a file of that name is still to be written (or deleted once written).
    bool Writes(const std::string& name) const;
    // Whether the image's layer is being copied.
    bool Copies(const CImageValue* image, int layer) const;
    // The image is about to change the layer's rows from area.top to area.bottom, or the whole
    // layer or let it go (no area): the copies of it under way take those rows (all) first.
    void BeforeChange(const CImageValue* image, int layer, const RECT* area);
    // The file was deleted: nothing more is written under the name, and what is being written
    // is deleted again once written.
    void Forget(const std::string& name);
    // One pump step: the files written are taken (one that failed is logged and its layer counts
    // as changed again), the copies go on a slice, and those done go to the workers.
    void Run();
    // Copies and writes everything handed over, waiting for the workers: at exit, before the
    // campaign is read again.
    void Finish();
    // Copies and writes what is handed over for that file alone, waiting for nothing else (its
    // writing not started yet is done here): before a file being written is read.
    void Finish(const std::string& name);
    // Runs then on the pump thread once the files handed over so far are written (at once when
    // none wait); written is false when one of them could not be copied or written.
    void WhenWritten(std::function<void(bool written)> then);
    // The files still to be copied or written.
    size_t Unwritten() const { return m_copies.size() + m_waiting.size() + m_writing.size(); }
    // The pixels the pump steps have copied so far (tests and benchmarks).
    int64_t CopiedPixels() const { return m_copied; }
    // Nothing to copy, write or wait for, and nobody waiting to be told (tests).
    bool Idle() const;
    // While held no file starts being written (tests: a save that comes while the file is).
    void HoldWriting(bool held) { m_encoder.Hold(held); }
    // Lets go of everything waiting, without writing or telling (tests: a test leaves nothing to
    // the next).
    void Reset();

private:
    // A file to write. covers: the oldest save whose file this one writes (it replaced the
    // copies of those before it).
    struct File
    {
        uint64_t id = 0;
        uint64_t covers = 0;
        std::string name;
        int layer = 0;
    };
    struct Copy
    {
        File file;
        std::string path;
        CLayerCopy copy;
    };
    struct Writing
    {
        File file;
        bool forgotten = false;
    };
    // Told once the files before the id are written.
    struct Waiter
    {
        uint64_t before = 0;
        bool failed = false;
        std::function<void(bool written)> then;
    };

    // Copies done go to the workers, those that failed are logged.
    void CopiesDone();
    // To the workers, or to wait behind the writing of the same file.
    void Submit(File file, CSnapshotEncoder::Job job);
    void TakeWritten();
    // A file not copied or not written: logged, its layer counts as changed again (written at the
    // next save), and those waiting for it are told it was not written.
    void NotWritten(const File& file);
    void TellWritten();
    uint64_t OldestUnwritten() const;

    CSnapshotEncoder m_encoder;
    std::deque<Copy> m_copies; // oldest first
    std::map<std::string, std::pair<File, CSnapshotEncoder::Job>> m_waiting;
    std::map<uint64_t, Writing> m_writing; // by job id
    std::vector<Waiter> m_whenWritten;
    // Layers being read when a save came: what the save's file covers.
    std::map<std::pair<const CImageValue*, int>, uint64_t> m_expected;
    // A layer the save could not even hand over: the next waiter is told.
    bool m_failedUnclaimed = false;
    uint64_t m_nextId = 1;
    int64_t m_copied = 0;
};
