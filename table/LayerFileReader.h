// The drawing of a map no control shows, read off the pump thread when a player's stroke needs
// it: on a worker (CLayerWorkers) the picture's size comes from its file's header, the drawing's
// file is decoded and the drawing's memory is made (blank when there is no file to read); the
// pump thread then only takes that memory as the drawing. The strokes that come meanwhile wait in
// the order they came and are painted once it is there, so that a stroke on a closed map costs
// the pump what painting it costs, whatever the map's size.
#pragma once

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
class CImageValue;

// What a read brings the image: the layer's size (the picture's, when it names one that could be
// read), the drawing (as its file held it, or blank at that size), what became of the file, and
// the strokes that waited for it, oldest first.
struct ReadDrawing
{
    enum class File
    {
        None,       // no file was named
        Missing,    // named, not written yet
        Unreadable, // does not decode
        WrongSize,  // not of the picture's size
        Read,
    };
    std::string name; // the drawing's name when the read began
    std::optional<std::pair<int, int>> size;
    File file = File::None;
    std::unique_ptr<CBitmap> drawing;
    std::vector<ImageStroke> strokes;

    ReadDrawing();
    ~ReadDrawing();
    ReadDrawing(ReadDrawing&&) noexcept;
    ReadDrawing& operator=(ReadDrawing&&) noexcept;
};

class CLayerFileReader
{
public:
    // A drawing no larger than this is made on the pump thread when a stroke needs it: its memory
    // costs a few milliseconds there.
    static constexpr int64_t kMadeHerePixels = 1 << 19;

    static CLayerFileReader& Instance();

    // Reads the image's drawing: its size known, or the picture's from that file (a path, empty
    // for none), and the drawing file named (empty for none) below the campaign folder.
    void Read(CImageValue* image, std::optional<std::pair<int, int>> size, const std::string& picturePath,
              const std::string& drawingName);
    bool Reads(const CImageValue* image) const { return m_reads.count(image) != 0; }
    // A stroke on the image while its drawing is read: painted once it is there.
    void Hold(const CImageValue* image, const ImageStroke& stroke);
    // The image's read and the strokes that wait for it go (its drawing was cleared, or the
    // image goes).
    void Forget(const CImageValue* image);
    // One pump step: reads the layer files being written no longer hold up are started, and the
    // finished ones are handed to their images.
    void Run();
    // Finishes the image's read (every read, without an image) now, waiting for the workers.
    void Finish(const CImageValue* image = nullptr);
    // While held no read starts decoding (tests: what comes while a drawing is read).
    void HoldReading(bool held) { m_workers.Hold(held); }
    // Nothing being read (tests).
    bool Idle() const { return m_reads.empty() && m_decoding.empty(); }
    // Lets go of every read without handing it over (tests: a test leaves nothing to the next).
    void Reset();

private:
    struct Found;
    struct Reading;
    // On a worker: the picture's size from its file's header unless known, and the drawing's
    // memory from its file (or blank at that size).
    static void Decode(const std::string& picturePath, const std::string& drawingPath, Found& out);
    // Starts the reads no file being written holds up (all of them with force).
    void Start(bool force);
    // Hands the finished reads (those of the image, or all) to their images.
    void HandOver(const CImageValue* only);

    CLayerWorkers m_workers;
    std::map<const CImageValue*, std::unique_ptr<Reading>> m_reads;
    std::map<uint64_t, const CImageValue*> m_decoding;
    uint64_t m_nextId = 1;
};
