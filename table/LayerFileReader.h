// The host's layers read off the pump thread: the drawing of a map no control shows, when a
// player's stroke needs it, and everything a large map shows with (its picture, mask and drawing)
// when the game master opens it. On a worker (CLayerWorkers) the files are read and decoded and
// the layers' memory is made (a drawing blank at the picture's size when there is no file to
// read); the pump thread then only takes that memory. The strokes that come meanwhile wait in the
// order they came and are painted once the layers are there, so that a stroke on a closed map
// costs the pump what painting it costs, and opening a map what a frame costs, whatever the map's
// size.
#pragma once

#include "database/FileDigestCache.h"
#include "table/ImageStroke.h"
#include "table/LayerWorkers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CBitmap;
class CDataFile;
class CImageValue;
namespace qv::gfx
{
class DecodedPicture;
}

// What a read brings the image: the layers' size (the picture's, when it names one that could be
// read), the drawing (as its file held it, or blank at that size), and when the map is opened its
// picture and mask; what became of each file, and the strokes that waited, oldest first.
struct ReadLayers
{
    enum class File
    {
        None,       // no file was named (or not read)
        Missing,    // named, not written yet
        Unreadable, // does not decode
        WrongSize,  // not of the picture's size
        Read,
    };
    // Opened: the picture, mask and drawing a shown map needs; else the drawing alone.
    bool opened = false;
    std::string pictureName, maskName, name; // the names when the read began (name: the drawing's)
    std::optional<std::pair<int, int>> size;
    File file = File::None;
    std::unique_ptr<CBitmap> drawing;
    // Opened: the picture decoded (none when it did not decode) and its file's length and digest
    // (kept for the file's stamp where it was read from the disk).
    std::unique_ptr<qv::gfx::DecodedPicture> picture;
    bool pictureFailed = false;
    SFileSummary pictureSummary;
    File maskFile = File::None;
    std::unique_ptr<CBitmap> mask;
    std::vector<ImageStroke> strokes;

    ReadLayers();
    ~ReadLayers();
    ReadLayers(ReadLayers&&) noexcept;
    ReadLayers& operator=(ReadLayers&&) noexcept;
};

class CLayerFileReader
{
public:
    // A drawing no larger than this is made on the pump thread when a stroke needs it, and a
    // picture no larger is decoded there when its map opens: a few milliseconds.
    static constexpr int64_t kMadeHerePixels = 1 << 19;

    static CLayerFileReader& Instance();

    // Reads the image's drawing: its size known, or the picture's from that file (a path, empty
    // for none), and the drawing file named (empty for none) below the campaign folder.
    void Read(CImageValue* image, std::optional<std::pair<int, int>> size, const std::string& picturePath,
              const std::string& drawingName);
    // What a map opened shows with: the picture from its file (a path) or from the file given (a
    // module's, read already), and the mask and drawing files named (empty for none, or for a
    // layer the image holds) below the campaign folder. A map whose drawing is being read (for a
    // player's stroke) is opened with that read: the picture and mask are read beside it.
    struct Opening
    {
        std::string pictureName, picturePath;
        std::shared_ptr<CDataFile> pictureFile;
        std::string maskName, drawingName;
    };
    void Open(CImageValue* image, Opening opening);
    bool Reads(const CImageValue* image) const { return m_reads.count(image) != 0; }
    // Whether the image is being opened (its picture read).
    bool Opens(const CImageValue* image) const;
    // Whether a worker reads (and sums) the picture file at that path now for a map being opened.
    bool SumsPicture(const std::string& path) const;
    // A stroke on the image while its layers are read: painted once they are there.
    void Hold(const CImageValue* image, const ImageStroke& stroke);
    // Whether strokes that change the layer (0 drawing, 1 mask) wait for the image's read: a save
    // waits for them to be in its file.
    bool HoldsStrokesFor(const CImageValue* image, int layer) const;
    // The image goes: its read and the strokes that wait for it go.
    void Forget(const CImageValue* image);
    // The image's drawing (mask) was cleared (deleted): what a read would bring of it and the
    // strokes that wait for it go (the rest of a map being opened still comes).
    void ForgetDrawing(const CImageValue* image);
    void ForgetMask(const CImageValue* image);
    // One pump step: reads the layer files being written no longer hold up are started, and the
    // finished ones are handed to their images.
    void Run();
    // Finishes the image's read (every read, without an image) now and hands it over. What no
    // worker has started is read here; what a worker is reading is read here again rather than
    // waited for behind the workers' lower priority.
    void Finish(const CImageValue* image = nullptr);
    // The end of the session: the reads strokes wait for are finished (what the strokes make is
    // written), the others let go: a map being opened has nothing to write yet.
    void End();
    // While held no read starts decoding (tests: what comes while a map's layers are read).
    void HoldReading(bool held) { m_workers.Hold(held); }
    // Nothing being read (tests).
    bool Idle() const { return m_reads.empty() && m_decoding.empty(); }
    // Whether a worker reads a part of the image's layers now (tests).
    bool Running(const CImageValue* image) const;
    // Lets go of every read without handing it over (tests: a test leaves nothing to the next).
    void Reset();

private:
    struct Found;
    struct Reading;
    // On a worker: what the read asks for, from the files: the picture and mask of a map opened
    // (withOpening), and the drawing (withDrawing).
    static void Decode(const Reading& read, Found& out, bool withOpening, bool withDrawing);
    // Starts the reads no file being written holds up (all of them with force).
    void Start(bool force);
    // Starts what is left to start of the read.
    void Submit(const CImageValue* image, Reading& read);
    // The tasks the workers finished no longer wait.
    void TakeFinished();
    // Hands the finished reads (those of the image, or all) to their images.
    void HandOver(const CImageValue* only);
    // Whether the read's files are being written.
    bool WaitsForWriting(const Reading& read) const;

    CLayerWorkers m_workers;
    std::map<const CImageValue*, std::unique_ptr<Reading>> m_reads;
    std::map<uint64_t, const CImageValue*> m_decoding;
    uint64_t m_nextId = 1;
};
