// The drawing of a map no control shows, read off the pump thread.
#include "table/LayerFileReader.h"

#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValue.h"
#include "table/LayerFileWriter.h"

#include <algorithm>

ReadDrawing::ReadDrawing() = default;
ReadDrawing::~ReadDrawing() = default;
ReadDrawing::ReadDrawing(ReadDrawing&&) noexcept = default;
ReadDrawing& ReadDrawing::operator=(ReadDrawing&&) noexcept = default;

namespace
{
// What a worker finds in the files.
struct Decoded
{
    std::optional<std::pair<int, int>> pictureSize;
    ReadDrawing::File file = ReadDrawing::File::None;
    int width = 0, height = 0;
    std::vector<uint8_t> alpha; // the file's red channel, rows top first
};

void Decode(const std::string& picturePath, const std::string& drawingPath, Decoded& out)
{
    if (!picturePath.empty())
        if (std::optional<std::string> bytes = qv::ReadWholeFile(picturePath))
            out.pictureSize = qv::gfx::PeekImageSize(bytes->data(), bytes->size());
    if (drawingPath.empty())
        return;
    if (!qv::FileExists(drawingPath))
    {
        out.file = ReadDrawing::File::Missing;
        return;
    }
    std::optional<std::string> bytes = qv::ReadWholeFile(drawingPath);
    std::optional<qv::gfx::Image> image =
        bytes ? qv::gfx::DecodeImageFromMemory(bytes->data(), bytes->size()) : std::nullopt;
    if (!image)
    {
        out.file = ReadDrawing::File::Unreadable;
        return;
    }
    out.file = ReadDrawing::File::Read;
    out.width = image->width;
    out.height = image->height;
    out.alpha.resize(size_t(image->width) * size_t(image->height));
    for (size_t i = 0; i < out.alpha.size(); ++i)
        out.alpha[i] = image->bgra[i * 4 + 2];
}
} // namespace

struct CLayerFileReader::Reading
{
    CImageValue* image = nullptr;
    std::string picturePath, drawingPath;
    bool started = false;
    bool decoded = false;
    std::shared_ptr<Decoded> found = std::make_shared<Decoded>();
    int madeRows = -1; // rows of the drawing made; -1 before it is created
    ReadDrawing out;
};

CLayerFileReader& CLayerFileReader::Instance()
{
    // Never destroyed, as the images it reads for.
    static auto* reader = new CLayerFileReader();
    return *reader;
}

void CLayerFileReader::Read(CImageValue* image, std::optional<std::pair<int, int>> pictureSize,
                            const std::string& picturePath, const std::string& drawingName)
{
    if (!image || Reads(image))
        return;
    auto read = std::make_unique<Reading>();
    read->image = image;
    read->picturePath = pictureSize ? std::string() : picturePath;
    read->found->pictureSize = pictureSize;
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
            writer.Finish();
        }
        read->started = true;
        const uint64_t id = m_nextId++;
        m_decoding[id] = image;
        m_workers.Submit(id, [picture = read->picturePath, drawing = read->drawingPath, found = read->found]
                         { Decode(picture, drawing, *found); });
    }
}

void CLayerFileReader::TakeDecoded()
{
    for (uint64_t id : m_workers.TakeFinished())
    {
        auto decoding = m_decoding.find(id);
        if (decoding == m_decoding.end())
            continue; // its image went meanwhile
        auto read = m_reads.find(decoding->second);
        m_decoding.erase(decoding);
        if (read == m_reads.end())
            continue;
        Decoded& found = *read->second->found;
        ReadDrawing& out = read->second->out;
        out.pictureSize = found.pictureSize;
        out.file = found.file;
        if (out.file == ReadDrawing::File::Read && found.pictureSize &&
            *found.pictureSize != std::make_pair(found.width, found.height))
            out.file = ReadDrawing::File::WrongSize;
        read->second->decoded = true;
    }
}

bool CLayerFileReader::Make(Reading& read, int64_t pixels)
{
    Decoded& found = *read.found;
    if (read.out.file != ReadDrawing::File::Read)
        return true;
    if (read.madeRows < 0)
    {
        auto drawing = std::make_unique<CBitmap>();
        if (!drawing->Create(found.width, found.height, false, true))
        {
            read.out.file = ReadDrawing::File::Unreadable;
            return true;
        }
        drawing->ClearPixels();
        read.out.drawing = std::move(drawing);
        read.madeRows = 0;
    }
    CBitmap& drawing = *read.out.drawing;
    const int rows = static_cast<int>(
        std::clamp<int64_t>(pixels / std::max(found.width, 1), 1, found.height - read.madeRows));
    const RECT area{0, read.madeRows, found.width, read.madeRows + rows};
    if (rows > 0 && drawing.Lock(&area))
    {
        // Black everywhere: only the ink's alpha is set, where there is some.
        for (int y = area.top; y < area.bottom; ++y)
        {
            const uint8_t* alpha = found.alpha.data() + size_t(y) * size_t(found.width);
            for (int x = 0; x < found.width;)
            {
                int run = 0;
                uint8_t* p = drawing.LockedRun(x, y, &run);
                if (!p || run <= 0)
                    break;
                run = std::min(run, found.width - x);
                for (int i = 0; i < run; ++i)
                    if (alpha[x + i])
                        p[i * 4 + 3] = alpha[x + i];
                x += run;
            }
        }
        drawing.Unlock();
    }
    read.madeRows += rows;
    if (read.madeRows < found.height)
        return false;
    std::vector<uint8_t>().swap(found.alpha);
    return true;
}

void CLayerFileReader::HandOver(const CImageValue* image)
{
    auto found = m_reads.find(image);
    if (found == m_reads.end())
        return;
    std::unique_ptr<Reading> read = std::move(found->second);
    m_reads.erase(found);
    read->image->TakeReadDrawing(std::move(read->out));
}

void CLayerFileReader::Run()
{
    Start(false);
    TakeDecoded();
    int64_t budget = kPixelsPerStep;
    std::vector<const CImageValue*> whole;
    for (auto& [image, read] : m_reads)
    {
        if (!read->decoded || budget <= 0)
            continue;
        const int before = std::max(read->madeRows, 0);
        if (Make(*read, budget))
            whole.push_back(image);
        budget -= int64_t(std::max(read->madeRows, 0) - before) * read->found->width + 1;
    }
    for (const CImageValue* image : whole)
        HandOver(image);
}

void CLayerFileReader::Finish(const CImageValue* image)
{
    if (image ? !Reads(image) : m_reads.empty())
        return;
    Start(true);
    m_workers.WaitIdle();
    TakeDecoded();
    std::vector<const CImageValue*> images;
    for (auto& [key, read] : m_reads)
        if (!image || key == image)
            images.push_back(key);
    for (const CImageValue* key : images)
    {
        auto found = m_reads.find(key);
        if (found == m_reads.end())
            continue;
        Make(*found->second, INT64_MAX);
        HandOver(key);
    }
}
