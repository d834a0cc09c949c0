// The drawing of a map no control shows, read off the pump thread when a player's stroke needs
// it: on a worker (CLayerWorkers) the picture's size comes from its file's header and the
// drawing's file is decoded; on the pump the drawing is then made a slice of rows per step. The
// strokes that come meanwhile wait in the order they came and are painted once it is there, so
// that a stroke on a closed map costs the pump what painting it costs, whatever the map's size.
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

// What a read brings the image: the picture's size (when it names one that could be read), the
// drawing as its file held it, and the strokes that waited for it, oldest first.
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
    std::optional<std::pair<int, int>> pictureSize;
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
    // Pixels of a read drawing made in one pump step: a few milliseconds.
    static constexpr int64_t kPixelsPerStep = 4 << 20;

    static CLayerFileReader& Instance();

    // Reads the image's drawing: the picture's size known, or from the picture file (a path,
    // empty for none), and the drawing file named (empty for none) below the campaign folder.
    void Read(CImageValue* image, std::optional<std::pair<int, int>> pictureSize, const std::string& picturePath,
              const std::string& drawingName);
    bool Reads(const CImageValue* image) const { return m_reads.count(image) != 0; }
    // A stroke on the image while its drawing is read: painted once it is there.
    void Hold(const CImageValue* image, const ImageStroke& stroke);
    // The image's read and the strokes that wait for it go (its drawing was cleared, or the
    // image goes).
    void Forget(const CImageValue* image);
    // One pump step: reads the layer files being written no longer hold up are started, and the
    // finished ones are made into drawings a slice at a time and handed to their images.
    void Run();
    // Finishes the image's read (every read, without an image) now, waiting for the workers.
    void Finish(const CImageValue* image = nullptr);

private:
    struct Reading;
    // Starts the reads no file being written holds up (all of them with force).
    void Start(bool force);
    void TakeDecoded();
    // Makes up to that many pixels of the read drawing; true once it is whole.
    bool Make(Reading& read, int64_t pixels);
    void HandOver(const CImageValue* image);

    CLayerWorkers m_workers;
    std::map<const CImageValue*, std::unique_ptr<Reading>> m_reads;
    std::map<uint64_t, const CImageValue*> m_decoding;
    uint64_t m_nextId = 1;
};
