// The drawing of a map no control shows, read off the pump thread.
#include "table/LayerFileReader.h"

#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "table/ImageLayerFiles.h"
#include "table/LayerFileWriter.h"

#include "table/ImageValue.h"

ReadDrawing::ReadDrawing() = default;
ReadDrawing::~ReadDrawing() = default;
ReadDrawing::ReadDrawing(ReadDrawing&&) noexcept = default;
ReadDrawing& ReadDrawing::operator=(ReadDrawing&&) noexcept = default;

// What a worker finds in the files and makes of them.
struct CLayerFileReader::Found
{
    std::optional<std::pair<int, int>> size;
    ReadDrawing::File file = ReadDrawing::File::None;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> tiles; // the drawing's, as CBitmap takes them
};

void CLayerFileReader::Decode(const std::string& picturePath, const std::string& drawingPath, Found& out)
{
    if (!out.size && !picturePath.empty())
        if (std::optional<std::string> bytes = qv::ReadWholeFile(picturePath))
            out.size = qv::gfx::PeekImageSize(bytes->data(), bytes->size());
    std::optional<qv::gfx::Image> drawing;
    if (!drawingPath.empty())
    {
        // Nothing writes the file while it is read: a write the program was killed in left its
        // temporary file.
        qv::RemoveLeftoverTemporaries(drawingPath);
        std::optional<std::string> bytes =
            qv::FileExists(drawingPath) ? qv::ReadWholeFile(drawingPath) : std::nullopt;
        drawing = bytes ? qv::gfx::DecodeImageFromMemory(bytes->data(), bytes->size()) : std::nullopt;
        out.file = !bytes && !qv::FileExists(drawingPath) ? ReadDrawing::File::Missing
                   : !drawing                             ? ReadDrawing::File::Unreadable
                   : out.size && *out.size != std::make_pair(drawing->width, drawing->height)
                       ? ReadDrawing::File::WrongSize
                       : ReadDrawing::File::Read;
    }
    if (out.file == ReadDrawing::File::Read)
    {
        out.width = drawing->width;
        out.height = drawing->height;
        out.tiles = CBitmap::MaskTilePixels(out.width, out.height, &*drawing);
    }
    else if (out.size)
    {
        out.width = out.size->first;
        out.height = out.size->second;
        out.tiles = CBitmap::MaskTilePixels(out.width, out.height, nullptr);
    }
}

struct CLayerFileReader::Reading
{
    CImageValue* image = nullptr;
    std::string picturePath, drawingPath;
    bool started = false;
    bool decoded = false;
    std::shared_ptr<Found> found = std::make_shared<Found>();
    ReadDrawing out;
};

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
}

void CLayerFileReader::Start(bool force)
{
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (auto& [image, read] : m_reads)
    {
        if (read->started)
            continue;
        // A file being written is read once it is.
        if (writer.Writes(read->out.name))
        {
            if (!force)
                continue;
            writer.Finish(read->out.name);
        }
        read->started = true;
        const uint64_t id = m_nextId++;
        m_decoding[id] = image;
        m_workers.Submit(id, [picture = read->picturePath, drawing = read->drawingPath, found = read->found]
                         { Decode(picture, drawing, *found); });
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
        read->out.size = decoded.size;
        read->out.file = decoded.file;
        // The memory was made on the worker: the drawing takes it as it is.
        auto drawing = std::make_unique<CBitmap>();
        if (!decoded.tiles.empty() &&
            drawing->CreateFromTilePixels(decoded.width, decoded.height, std::move(decoded.tiles)))
            read->out.drawing = std::move(drawing);
        read->image->TakeReadDrawing(std::move(read->out));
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
    m_workers.WaitIdle();
    m_workers.TakeFinished();
    m_decoding.clear();
    m_reads.clear();
}
