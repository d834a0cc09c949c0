// The host's layers read off the pump thread.
#include "table/LayerFileReader.h"

#include "database/DataFile.h"
#include "platform/Files.h"
#include "platform/gfx/DecodedPicture.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValue.h"
#include "table/LayerFileWriter.h"

#include <algorithm>
#include <map>

ReadLayers::ReadLayers() = default;
ReadLayers::~ReadLayers() = default;
ReadLayers::ReadLayers(ReadLayers&&) noexcept = default;
ReadLayers& ReadLayers::operator=(ReadLayers&&) noexcept = default;

// What a worker finds in the files and makes of them: the drawing's part, and a map opened's.
struct CLayerFileReader::Found
{
    std::optional<std::pair<int, int>> size;
    ReadLayers::File file = ReadLayers::File::None;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> tiles; // the drawing's, as CBitmap takes them
    std::optional<std::pair<int, int>> pictureSize;
    std::unique_ptr<qv::gfx::DecodedPicture> picture;
    bool pictureFailed = false;
    SFileSummary pictureSummary;
    ReadLayers::File maskFile = ReadLayers::File::None;
    std::vector<std::vector<uint8_t>> maskTiles;
};

struct CLayerFileReader::Reading
{
    // The parts a task handed to the workers reads.
    struct Parts
    {
        bool opening = false, drawing = false;
    };
    CImageValue* image = nullptr;
    bool opening = false;
    std::optional<std::pair<int, int>> size; // the layers' size when it was known
    std::string picturePath, drawingPath, maskPath;
    std::shared_ptr<CDataFile> pictureFile;
    // The drawing's part (with a map opened's, when it was opened at once) started; opened after
    // that, the opening's part is still to start.
    bool started = false;
    bool openingLeft = false;
    std::map<uint64_t, Parts> pending; // handed to the workers, not finished
    bool drawingForgotten = false;
    bool maskForgotten = false;
    std::shared_ptr<Found> found = std::make_shared<Found>();
    ReadLayers out;

    bool Decoded() const { return started && !openingLeft && pending.empty(); }
};

namespace
{
// A layer file below the campaign folder decoded (the caller knows nothing writes it now), and
// what became of it: read when it decoded and is of the size given (when one is).
ReadLayers::File DecodeLayerFile(const std::string& path, const std::optional<std::pair<int, int>>& size,
                                 std::optional<qv::gfx::Image>& decoded)
{
    // A write the program was killed in left its temporary file.
    qv::RemoveLeftoverTemporaries(path);
    std::optional<std::string> bytes = qv::FileExists(path) ? qv::ReadWholeFile(path) : std::nullopt;
    if (!bytes)
        return qv::FileExists(path) ? ReadLayers::File::Unreadable : ReadLayers::File::Missing;
    decoded = qv::gfx::DecodeImageFromMemory(bytes->data(), bytes->size());
    if (!decoded)
        return ReadLayers::File::Unreadable;
    if (size && *size != std::make_pair(decoded->width, decoded->height))
        return ReadLayers::File::WrongSize;
    return ReadLayers::File::Read;
}

// The summary of a picture file read whole: the one kept for the file as it was when the read
// began, or summed now and kept for the host's digests when the file did not change meanwhile.
SFileSummary SummaryOfPictureRead(const std::string& path, const SFileStamp& before, const std::string& bytes)
{
    if (std::optional<SFileSummary> kept = FindKeptSummary(before); kept && kept->length == bytes.size())
        return *kept;
    const SFileSummary summary = SummaryOfBytes(bytes.data(), bytes.size());
    if (before.size == bytes.size() && StampOfFile(path) == before)
        KeepSummary(before, summary);
    return summary;
}
} // namespace

void CLayerFileReader::Decode(const Reading& read, Found& out, bool withOpening, bool withDrawing)
{
    if (withOpening)
    {
        std::optional<std::string> bytes;
        const char* data = nullptr;
        size_t length = 0;
        if (read.pictureFile)
        {
            data = read.pictureFile->GetContents();
            length = read.pictureFile->GetLength();
            out.pictureSummary = SummaryOfBytes(data, length);
        }
        else if (!read.picturePath.empty())
        {
            const SFileStamp before = StampOfFile(read.picturePath);
            if ((bytes = qv::ReadWholeFile(read.picturePath)))
            {
                data = bytes->data();
                length = bytes->size();
                out.pictureSummary = SummaryOfPictureRead(read.picturePath, before, *bytes);
            }
        }
        if (data)
        {
            out.picture = qv::gfx::DecodedPicture::Decode(data, length);
            out.pictureFailed = !out.picture;
        }
        if (out.picture)
            out.pictureSize = std::make_pair(out.picture->Width(), out.picture->Height());
        // A mask means nothing without its picture.
        if (!read.maskPath.empty() && out.picture)
        {
            std::optional<qv::gfx::Image> mask;
            out.maskFile = DecodeLayerFile(read.maskPath, out.pictureSize, mask);
            if (out.maskFile == ReadLayers::File::Read)
                out.maskTiles = CBitmap::MaskTilePixels(mask->width, mask->height, &*mask);
        }
    }
    if (!withDrawing)
        return;
    // A map opened at once: its drawing belongs to the picture as decoded.
    if (withOpening)
        out.size = out.pictureSize;
    else if (!out.size && !read.picturePath.empty())
        if (std::optional<std::string> bytes = qv::ReadWholeFile(read.picturePath))
            out.size = qv::gfx::PeekImageSize(bytes->data(), bytes->size());
    std::optional<qv::gfx::Image> drawing;
    if (!read.drawingPath.empty())
        out.file = DecodeLayerFile(read.drawingPath, out.size, drawing);
    if (out.file == ReadLayers::File::Read)
    {
        out.width = drawing->width;
        out.height = drawing->height;
        out.tiles = CBitmap::MaskTilePixels(out.width, out.height, &*drawing);
    }
    // A map opened makes its drawing when it is first drawn on.
    else if (out.size && !withOpening)
    {
        out.width = out.size->first;
        out.height = out.size->second;
        out.tiles = CBitmap::MaskTilePixels(out.width, out.height, nullptr);
    }
}

CLayerFileReader& CLayerFileReader::Instance()
{
    // Never destroyed, as the images it reads for.
    static auto* reader = new CLayerFileReader();
    return *reader;
}

void CLayerFileReader::Read(CImageValue* image, std::optional<std::pair<int, int>> size,
                            const std::string& picturePath, const std::string& drawingName)
{
    if (!image || Reads(image))
        return;
    auto read = std::make_unique<Reading>();
    read->image = image;
    read->picturePath = size ? std::string() : picturePath;
    read->size = size;
    read->found->size = size;
    read->out.name = drawingName;
    const std::string folder = HostCampaignFolder();
    if (!drawingName.empty() && !folder.empty())
        read->drawingPath = qv::ResolveUnder(folder, drawingName).value_or(std::string());
    m_reads[image] = std::move(read);
    Start(false);
}

void CLayerFileReader::Open(CImageValue* image, Opening opening)
{
    if (!image || Opens(image))
        return;
    auto found = m_reads.find(image);
    if (found == m_reads.end())
    {
        found = m_reads.emplace(image, std::make_unique<Reading>()).first;
        found->second->image = image;
        found->second->out.name = opening.drawingName;
        const std::string folder = HostCampaignFolder();
        if (!opening.drawingName.empty() && !folder.empty())
            found->second->drawingPath =
                qv::ResolveUnder(folder, opening.drawingName).value_or(std::string());
    }
    // The drawing being read for a player's stroke is the one the map opens with: the picture and
    // mask are read beside it.
    Reading& read = *found->second;
    read.opening = true;
    read.openingLeft = read.started;
    read.out.opened = true;
    read.out.pictureName = opening.pictureName;
    read.picturePath = opening.picturePath;
    read.pictureFile = std::move(opening.pictureFile);
    read.out.maskName = opening.maskName;
    const std::string folder = HostCampaignFolder();
    if (!folder.empty() && !opening.maskName.empty())
        read.maskPath = qv::ResolveUnder(folder, opening.maskName).value_or(std::string());
    Start(false);
}

bool CLayerFileReader::Opens(const CImageValue* image) const
{
    auto found = m_reads.find(image);
    return found != m_reads.end() && found->second->opening;
}

bool CLayerFileReader::SumsPicture(const std::string& path) const
{
    return !path.empty() &&
           std::any_of(m_reads.begin(), m_reads.end(),
                       [&](const auto& r)
                       {
                           const Reading& read = *r.second;
                           return read.opening && read.picturePath == path &&
                                  std::any_of(read.pending.begin(), read.pending.end(),
                                              [&](const auto& p)
                                              { return p.second.opening && m_workers.Running(p.first); });
                       });
}

bool CLayerFileReader::Running(const CImageValue* image) const
{
    auto found = m_reads.find(image);
    return found != m_reads.end() && std::any_of(found->second->pending.begin(), found->second->pending.end(),
                                                 [&](const auto& p) { return m_workers.Running(p.first); });
}

bool CLayerFileReader::HoldsStrokesFor(const CImageValue* image, int layer) const
{
    auto found = m_reads.find(image);
    if (found == m_reads.end())
        return false;
    const std::vector<ImageStroke>& strokes = found->second->out.strokes;
    return std::any_of(strokes.begin(), strokes.end(),
                       [&](const ImageStroke& s) { return s.layer == layer || s.PaintedLayer() == layer; });
}

void CLayerFileReader::Hold(const CImageValue* image, const ImageStroke& stroke)
{
    auto found = m_reads.find(image);
    if (found != m_reads.end())
        found->second->out.strokes.push_back(stroke);
}

void CLayerFileReader::Forget(const CImageValue* image)
{
    auto found = m_reads.find(image);
    if (found != m_reads.end())
        // What no worker has started never runs.
        for (const auto& [id, parts] : found->second->pending)
            m_workers.Cancel(id);
    std::erase_if(m_decoding, [&](const auto& d) { return d.second == image; });
    m_reads.erase(image);
    // A save that waited for the read has nothing more to write.
    CLayerFileWriter::Instance().Unexpect(image, ImageLayerDrawing);
    CLayerFileWriter::Instance().Unexpect(image, ImageLayerMask);
}

void CLayerFileReader::ForgetDrawing(const CImageValue* image)
{
    auto found = m_reads.find(image);
    if (found == m_reads.end())
        return;
    Reading& read = *found->second;
    if (!read.opening)
    {
        Forget(image);
        return;
    }
    read.drawingForgotten = true;
    std::erase_if(read.out.strokes,
                  [](const ImageStroke& s) { return s.PaintedLayer() == ImageLayerDrawing; });
    CLayerFileWriter::Instance().Unexpect(image, ImageLayerDrawing);
}

void CLayerFileReader::ForgetMask(const CImageValue* image)
{
    auto found = m_reads.find(image);
    if (found == m_reads.end())
        return;
    Reading& read = *found->second;
    read.maskForgotten = true;
    // The reveals and hides made before it went; ink drawn in mask mode stays on the drawing.
    std::erase_if(read.out.strokes, [](const ImageStroke& s) { return s.PaintedLayer() == ImageLayerMask; });
    CLayerFileWriter::Instance().Unexpect(image, ImageLayerMask);
}

bool CLayerFileReader::WaitsForWriting(const Reading& read) const
{
    const CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (const std::string* name : {&read.out.name, &read.out.maskName})
        if (!name->empty() && writer.Writes(*name))
            return true;
    return false;
}

void CLayerFileReader::Start(bool force)
{
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (auto& [image, read] : m_reads)
    {
        if (read->started && !read->openingLeft)
            continue;
        // A file being written is read once it is.
        if (WaitsForWriting(*read))
        {
            if (!force)
                continue;
            writer.Finish(read->out.name);
            writer.Finish(read->out.maskName);
        }
        Submit(image, *read);
    }
}

void CLayerFileReader::Submit(const CImageValue* image, Reading& read)
{
    const Reading::Parts parts{read.opening, !read.started};
    read.started = true;
    read.openingLeft = false;
    const uint64_t id = m_nextId++;
    m_decoding[id] = image;
    read.pending[id] = parts;
    // The worker reads what the pump thread no longer changes: the paths and the file given.
    auto task = std::make_shared<Reading>();
    task->opening = read.opening;
    task->picturePath = read.picturePath;
    task->drawingPath = read.drawingPath;
    task->maskPath = read.maskPath;
    task->pictureFile = read.pictureFile;
    m_workers.Submit(id, [task, found = read.found, parts]
                     { Decode(*task, *found, parts.opening, parts.drawing); });
}

void CLayerFileReader::TakeFinished()
{
    for (uint64_t id : m_workers.TakeFinished())
    {
        auto decoding = m_decoding.find(id);
        if (decoding == m_decoding.end())
            continue; // its image went meanwhile, or the read was done where it was waited for
        auto read = m_reads.find(decoding->second);
        m_decoding.erase(decoding);
        if (read != m_reads.end())
            read->second->pending.erase(id);
    }
}

void CLayerFileReader::HandOver(const CImageValue* only)
{
    TakeFinished();
    std::vector<const CImageValue*> ready;
    for (const auto& [image, read] : m_reads)
        if (read->Decoded() && (!only || image == only))
            ready.push_back(image);
    for (const CImageValue* image : ready)
    {
        auto found = m_reads.find(image);
        if (found == m_reads.end())
            continue; // an image told earlier let go of it
        std::unique_ptr<Reading> read = std::move(found->second);
        m_reads.erase(found);
        Found& decoded = *read->found;
        ReadLayers& out = read->out;
        out.size = read->opening ? decoded.pictureSize : decoded.size;
        out.picture = std::move(decoded.picture);
        out.pictureFailed = decoded.pictureFailed;
        out.pictureSummary = decoded.pictureSummary;
        // The memory was made on the worker: the layers take it as it is.
        if (read->maskForgotten)
            out.maskName.clear();
        else
        {
            out.maskFile = decoded.maskFile;
            auto mask = std::make_unique<CBitmap>();
            if (!decoded.maskTiles.empty() && out.size &&
                mask->CreateFromTilePixels(out.size->first, out.size->second, std::move(decoded.maskTiles)))
                out.mask = std::move(mask);
        }
        if (read->drawingForgotten)
            out.name.clear();
        else
        {
            out.file = decoded.file;
            auto drawing = std::make_unique<CBitmap>();
            if (!decoded.tiles.empty() &&
                drawing->CreateFromTilePixels(decoded.width, decoded.height, std::move(decoded.tiles)))
                out.drawing = std::move(drawing);
        }
        read->image->TakeReadLayers(std::move(out));
    }
}

void CLayerFileReader::Run()
{
    Start(false);
    HandOver(nullptr);
}

void CLayerFileReader::Finish(const CImageValue* image)
{
    std::vector<const CImageValue*> images;
    for (const auto& [each, read] : m_reads)
        if (!image || each == image)
            images.push_back(each);
    if (images.empty())
        return;
    // What the workers finished is taken first: it is not read again.
    TakeFinished();
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (const CImageValue* each : images)
    {
        auto found = m_reads.find(each);
        if (found == m_reads.end())
            continue;
        Reading& read = *found->second;
        // A file being written is read once it is.
        if (WaitsForWriting(read))
        {
            writer.Finish(read.out.name);
            writer.Finish(read.out.maskName);
        }
        Reading::Parts here{read.opening && (read.openingLeft || !read.started), !read.started};
        bool running = false;
        for (const auto& [id, parts] : read.pending)
        {
            m_decoding.erase(id);
            if (m_workers.Cancel(id))
            {
                here.opening = here.opening || parts.opening;
                here.drawing = here.drawing || parts.drawing;
            }
            else
                running = true;
        }
        read.pending.clear();
        // A worker reads it now, at its lower priority: all of it is read here again, into memory
        // of its own (the worker's goes when it ends).
        if (running)
        {
            read.found = std::make_shared<Found>();
            read.found->size = read.size;
            here = Reading::Parts{read.opening, true};
        }
        read.started = true;
        read.openingLeft = false;
        if (here.opening || here.drawing)
            Decode(read, *read.found, here.opening, here.drawing);
    }
    for (const CImageValue* each : images)
        HandOver(each);
}

void CLayerFileReader::End()
{
    std::vector<const CImageValue*> images;
    for (const auto& [image, read] : m_reads)
        images.push_back(image);
    for (const CImageValue* image : images)
        if (HoldsStrokesFor(image, ImageLayerDrawing) || HoldsStrokesFor(image, ImageLayerMask))
            Finish(image);
        else
            Forget(image);
}

void CLayerFileReader::Reset()
{
    m_workers.Hold(false);
    m_workers.WaitIdle();
    m_workers.TakeFinished();
    m_decoding.clear();
    m_reads.clear();
}
