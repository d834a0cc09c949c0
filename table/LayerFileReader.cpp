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

ReadLayers::ReadLayers() = default;
ReadLayers::~ReadLayers() = default;
ReadLayers::ReadLayers(ReadLayers&&) noexcept = default;
ReadLayers& ReadLayers::operator=(ReadLayers&&) noexcept = default;

// What a worker finds in the files and makes of them.
struct CLayerFileReader::Found
{
    std::optional<std::pair<int, int>> size;
    ReadLayers::File file = ReadLayers::File::None;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> tiles; // the drawing's, as CBitmap takes them
    std::unique_ptr<qv::gfx::DecodedPicture> picture;
    bool pictureFailed = false;
    SFileSummary pictureSummary;
    SFileStamp pictureStamp;
    ReadLayers::File maskFile = ReadLayers::File::None;
    std::vector<std::vector<uint8_t>> maskTiles;
};

struct CLayerFileReader::Reading
{
    CImageValue* image = nullptr;
    bool opening = false;
    std::string picturePath, drawingPath, maskPath;
    std::shared_ptr<CDataFile> pictureFile;
    bool started = false;
    bool decoded = false;
    bool drawingForgotten = false;
    std::shared_ptr<Found> found = std::make_shared<Found>();
    ReadLayers out;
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
} // namespace

void CLayerFileReader::Decode(const Reading& read, Found& out)
{
    if (read.opening)
    {
        std::optional<std::string> bytes;
        const char* data = nullptr;
        size_t length = 0;
        if (read.pictureFile)
        {
            data = read.pictureFile->GetContents();
            length = read.pictureFile->GetLength();
        }
        else if ((bytes = qv::ReadWholeFile(read.picturePath)))
        {
            data = bytes->data();
            length = bytes->size();
            out.pictureStamp = StampOfFile(read.picturePath);
        }
        if (data)
        {
            out.picture = qv::gfx::DecodedPicture::Decode(data, length);
            out.pictureFailed = !out.picture;
            out.pictureSummary = SummaryOfBytes(data, length);
        }
        if (out.picture)
            out.size = std::make_pair(out.picture->Width(), out.picture->Height());
    }
    else if (!out.size && !read.picturePath.empty())
        if (std::optional<std::string> bytes = qv::ReadWholeFile(read.picturePath))
            out.size = qv::gfx::PeekImageSize(bytes->data(), bytes->size());
    // A mask means nothing without its picture.
    if (!read.maskPath.empty() && out.picture)
    {
        std::optional<qv::gfx::Image> mask;
        out.maskFile = DecodeLayerFile(read.maskPath, out.size, mask);
        if (out.maskFile == ReadLayers::File::Read)
            out.maskTiles = CBitmap::MaskTilePixels(mask->width, mask->height, &*mask);
    }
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
    else if (out.size && !read.opening)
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
    if (!image || Reads(image))
        return;
    auto read = std::make_unique<Reading>();
    read->image = image;
    read->opening = true;
    read->out.opened = true;
    read->out.pictureName = opening.pictureName;
    read->picturePath = opening.picturePath;
    read->pictureFile = std::move(opening.pictureFile);
    read->out.maskName = opening.maskName;
    read->out.name = opening.drawingName;
    const std::string folder = HostCampaignFolder();
    if (!folder.empty())
    {
        if (!opening.maskName.empty())
            read->maskPath = qv::ResolveUnder(folder, opening.maskName).value_or(std::string());
        if (!opening.drawingName.empty())
            read->drawingPath = qv::ResolveUnder(folder, opening.drawingName).value_or(std::string());
    }
    m_reads[image] = std::move(read);
    Start(false);
}

bool CLayerFileReader::Opens(const CImageValue* image) const
{
    auto found = m_reads.find(image);
    return found != m_reads.end() && found->second->opening;
}

void CLayerFileReader::Hold(const CImageValue* image, const ImageStroke& stroke)
{
    auto found = m_reads.find(image);
    if (found != m_reads.end())
        found->second->out.strokes.push_back(stroke);
}

void CLayerFileReader::Forget(const CImageValue* image)
{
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
    std::erase_if(read.out.strokes, [](const ImageStroke& s) { return s.layer == ImageLayerDrawing; });
    CLayerFileWriter::Instance().Unexpect(image, ImageLayerDrawing);
}

void CLayerFileReader::Start(bool force)
{
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (auto& [image, read] : m_reads)
    {
        if (read->started)
            continue;
        // A file being written is read once it is.
        const std::string* busy = nullptr;
        for (const std::string* name : {&read->out.name, &read->out.maskName})
            if (!name->empty() && writer.Writes(*name))
                busy = name;
        if (busy)
        {
            if (!force)
                continue;
            writer.Finish(read->out.name);
            writer.Finish(read->out.maskName);
        }
        read->started = true;
        const uint64_t id = m_nextId++;
        m_decoding[id] = image;
        // The worker reads what the pump thread no longer changes: the paths and the file given.
        auto task = std::make_shared<Reading>();
        task->opening = read->opening;
        task->picturePath = read->picturePath;
        task->drawingPath = read->drawingPath;
        task->maskPath = read->maskPath;
        task->pictureFile = read->pictureFile;
        m_workers.Submit(id, [task, found = read->found] { Decode(*task, *found); });
    }
}

void CLayerFileReader::HandOver(const CImageValue* only)
{
    for (uint64_t id : m_workers.TakeFinished())
    {
        auto decoding = m_decoding.find(id);
        if (decoding == m_decoding.end())
            continue; // its image went meanwhile
        auto read = m_reads.find(decoding->second);
        m_decoding.erase(decoding);
        if (read != m_reads.end())
            read->second->decoded = true;
    }
    std::vector<const CImageValue*> ready;
    for (const auto& [image, read] : m_reads)
        if (read->decoded && (!only || image == only))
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
        out.size = decoded.size;
        out.picture = std::move(decoded.picture);
        out.pictureFailed = decoded.pictureFailed;
        out.pictureSummary = decoded.pictureSummary;
        out.pictureStamp = decoded.pictureStamp;
        // The memory was made on the worker: the layers take it as it is.
        out.maskFile = decoded.maskFile;
        auto mask = std::make_unique<CBitmap>();
        if (!decoded.maskTiles.empty() && out.size &&
            mask->CreateFromTilePixels(out.size->first, out.size->second, std::move(decoded.maskTiles)))
            out.mask = std::move(mask);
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
    if (image ? !Reads(image) : m_reads.empty())
        return;
    Start(true);
    m_workers.WaitIdle();
    HandOver(image);
}

void CLayerFileReader::Reset()
{
    m_workers.Hold(false);
    m_workers.WaitIdle();
    m_workers.TakeFinished();
    m_decoding.clear();
    m_reads.clear();
}
