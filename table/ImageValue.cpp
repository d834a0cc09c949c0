// The image value: its layers and their files, the composite the controls draw, the grid,
// visibility for tokens, and shortcuts.
#include "table/ImageValue.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/ImageUpdateFolder.h"
#include "net/NetSender.h"
#include "net/ProgramMode.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/HeapReserve.h"
#include "platform/gfx/DecodedPicture.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"
#include "render/Bitmap.h"
#include "table/ImageBounds.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValueView.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"
#include "table/LayerSnapshots.h"
#include "table/PictureLayer.h"
#include "table/TableNetwork.h"
#include "table/TableRights.h"

#include <algorithm>
#include <cstring>

namespace
{
// Never destroyed: image values of the campaign tree go when the tree goes at exit, after
// the statics of this file.
std::vector<CImageValue*>& Registry()
{
    static auto* values = new std::vector<CImageValue*>();
    return *values;
}

// Every change of any image's layer takes the next number.
uint64_t g_layerGeneration = 0;

// Darkens one composite pixel of a grid line (blue, green, red, alpha), reading its alpha:
// lines show on transparent, light and black pictures alike.
void DarkenGridPixel(uint8_t* p)
{
    uint8_t& alpha = p[3];
    if (alpha == 0)
    {
        p[0] = p[1] = p[2] = 0;
        alpha = 64;
        return;
    }
    if (alpha == 255 && p[0] < 32 && p[1] < 32 && p[2] < 32)
    {
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>((p[c] + 85) * 192 / 256);
        return;
    }
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(p[c] * 192 / 256);
    if (alpha != 255)
        alpha = static_cast<uint8_t>(std::min(255, alpha + 64));
}

// A picture name that lies in a folder holding the campaign's pictures: "images/" or a
// folder the ruleset keeps in step with its records. Only such files are ever deleted.
bool InPictureFolder(const std::string& name)
{
    std::vector<std::string> folders{"images"};
    for (const CImageUpdateFolder& entry : ImageUpdateFolders())
    {
        std::string folder = qv::ToForwardSlashes(entry.folder);
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty())
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        if (name.size() > folder.size() + 1 && name.compare(0, folder.size(), folder) == 0 &&
            name[folder.size()] == '/')
            return true;
    return false;
}
} // namespace

CImageValue::CImageValue(CDataBaseNode* node) : CDataBaseValue(node)
{
    Registry().push_back(this);
    LayerChanged(ImageLayerDrawing);
    LayerChanged(ImageLayerMask);
}

void CImageValue::LayerChanged(int layer)
{
    m_layerVersion[layer == ImageLayerMask ? 1 : 0] = ++g_layerGeneration;
}

void CImageValue::BeforeLayerChange(int layer, const RECT* area)
{
    CLayerSnapshots& snapshots = CLayerSnapshots::Instance();
    if (snapshots.Copying())
        snapshots.BeforeChange(this, layer, area);
    CLayerFileWriter::Instance().BeforeChange(this, layer, area);
}

CImageValue::~CImageValue()
{
    for (ShortcutRecord& shortcut : m_shortcuts)
        // The record may have gone with its tree already (at exit trees go without telling):
        // only a node still found at its path is told.
        if (shortcut.node && CampaignRoot().FindNode(shortcut.recordName, false) == shortcut.node)
            shortcut.node->RemoveObserver(this);
    m_shortcuts.clear();
    CLayerFileReader::Instance().Forget(this);
    FreeLayers();
    std::erase(Registry(), this);
}

std::unique_ptr<CDataBaseValue> CImageValue::Make(CDataBaseNode* node)
{
    return std::make_unique<CImageValue>(node);
}

const std::vector<CImageValue*>& CImageValue::All()
{
    return Registry();
}

CImageValue* CImageValue::AtPath(const std::string& nodePath)
{
    CDataBaseNode* node = CampaignRoot().FindNode(nodePath, false);
    if (!node || node->IsDeleting() || node->GetType() != NodeTypeImage)
        return nullptr;
    return node->GetValueAs<CImageValue>();
}

bool CImageValue::IsPictureShownTo(const std::string& name, const std::vector<const CNetUser*>& users)
{
    return !name.empty() && std::any_of(Registry().begin(), Registry().end(), [&](const CImageValue* v) {
        return !v->IsModuleNode() && v->m_pictureName == name && v->m_node && IsHeldByAny(*v->m_node, users);
    });
}

bool CImageValue::IsLoading() const
{
    return m_loading || CLayerFileReader::Instance().Opens(this);
}

bool CImageValue::OnHost() const
{
    return ActsAsHost();
}

bool CImageValue::IsPlayer() const
{
    return ProgramMode == ModeClient;
}

std::string CImageValue::CampaignFolder() const
{
    return HostCampaignFolder();
}

bool CImageValue::IsModuleNode() const
{
    return m_node && !m_node->GetModuleName().empty();
}

std::string CImageValue::GetNodePath() const
{
    return m_node ? m_node->GetPathString(true) : std::string();
}

// --- Names, size and view ----------------------------------------------------------------------

const char* CImageValue::SetFileNames(const char* picture, const char* mask, const char* buffer)
{
    m_pictureName = CleanImageFileName(picture ? picture : "", "picture");
    m_maskName = CleanImageFileName(mask ? mask : "", "mask");
    LayerChanged(ImageLayerDrawing);
    LayerChanged(ImageLayerMask);
    if (!buffer)
    {
        m_drawingName.clear();
        return nullptr;
    }
    m_drawingName = CleanImageFileName(buffer, "drawing");
    return buffer + std::strlen(buffer) + 1;
}

void CImageValue::GetSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
}

bool CImageValue::TakesBlankSize(int width, int height) const
{
    // Sizes come from other users: a blank image is no larger than a picture may be.
    // A map being opened has the size of its picture, once it is there.
    return !m_picture && !m_drawing && width > 0 && height > 0 && qv::gfx::ImageSizeAllowed(width, height) &&
           !CLayerFileReader::Instance().Opens(this);
}

void CImageValue::SetBlankSize(int width, int height)
{
    if (!TakesBlankSize(width, height))
        return;
    m_width = width;
    m_height = height;
    Compose();
}

void CImageValue::SetGrid(int size, int offsetX, int offsetY)
{
    m_gridSize = imagebounds::GridSize(size);
    if (m_gridSize == 0)
    {
        m_gridOffsetX = offsetX;
        m_gridOffsetY = offsetY;
        return;
    }
    // Offsets within one cell keep the grid loops inside the composite.
    m_gridOffsetX = imagebounds::GridOffset(offsetX, m_gridSize);
    m_gridOffsetY = imagebounds::GridOffset(offsetY, m_gridSize);
}

void CImageValue::SetViewpoint(int x, int y)
{
    m_viewpointX = imagebounds::Viewpoint(x);
    m_viewpointY = imagebounds::Viewpoint(y);
}

void CImageValue::SetZoomPercent(int percent)
{
    m_zoomPercent = imagebounds::ZoomPercent(percent);
    UpdateScale();
}

void CImageValue::UpdateScale()
{
    m_zoomFactor = static_cast<float>(m_zoomPercent) / 100.0f;
}

// --- Controls and layers --------------------------------------------------------------------------

std::unique_ptr<CDataFile> CImageValue::OpenPicture() const
{
    if (m_pictureName.empty())
        return nullptr;
    if (IsModuleNode())
        return OpenModuleFile(m_pictureName, m_node->GetModuleName());
    return OpenCampaignFile(m_pictureName);
}

void CImageValue::ReserveHeapForLayers(CDataFile& file) const
{
    // Below this a picture and its tiles take a few thousand pages at most.
    constexpr int64_t kLargeBurst = int64_t(32) << 20;
    const qv::gfx::ImageHeader header = qv::gfx::ReadImageHeader(file.GetContents(), file.GetLength());
    if (!header.problem.empty())
        return;
    // The decoded picture, then at 4 bytes a pixel the composite's tiles and each named layer.
    const int64_t layers = 2 + !m_maskName.empty() + !m_drawingName.empty();
    const int64_t bytes = header.width * header.height * 4 * layers;
    if (bytes >= kLargeBurst)
        qv::ReserveHeap(size_t(bytes));
}

bool CImageValue::LoadPicture(bool& decodeFailed)
{
    decodeFailed = false;
    if (m_picture || m_pictureName.empty())
        return true;
    std::unique_ptr<CDataFile> file = OpenPicture();
    // A missing file is no failure: a player downloads it, the host shows what it has.
    if (!file)
        return true;
    ReserveHeapForLayers(*file);
    // Decoded once, into the pixels that are kept.
    std::unique_ptr<qv::gfx::DecodedPicture> picture =
        qv::gfx::DecodedPicture::Decode(file->GetContents(), file->GetLength());
    if (!picture)
    {
        decodeFailed = true;
        return false;
    }
    file->GetDigest(m_pictureDigest.data());
    m_digestOf = m_pictureName;
    m_picture = std::make_unique<CPictureLayer>(std::move(picture));
    return true;
}

void CImageValue::LoadLayerFilesOnHost(bool withDrawing)
{
    const std::string folder = CampaignFolder();
    if (folder.empty())
        return;
    // A mask means nothing without its picture: while the picture is missing its file and
    // name stay as they are.
    if (!m_mask && !m_maskName.empty() && m_picture)
        LoadMaskFileOnHost(folder, m_picture->Width(), m_picture->Height());
    if (withDrawing && !m_drawing && !m_drawingName.empty())
    {
        // A file being written is read once it is.
        CLayerFileWriter::Instance().Finish(m_drawingName);
        auto drawing = std::make_unique<CBitmap>();
        std::optional<std::string> path = qv::ResolveUnder(folder, m_drawingName);
        // Nothing writes it now: a write the program was killed in left its temporary file.
        if (path)
            qv::RemoveLeftoverTemporaries(*path);
        if (!drawing->LoadMask(folder, m_drawingName, 0, true))
        {
            // A drawing not written yet keeps its name; one that does not read is kept aside.
            if (path && qv::FileExists(*path))
            {
                KeepFailedLayerAside(m_drawingName, "drawing", "could not be read");
                m_drawingName.clear();
            }
        }
        else if (m_picture &&
                 (drawing->GetWidth() != m_picture->Width() || drawing->GetHeight() != m_picture->Height()))
        {
            KeepFailedLayerAside(m_drawingName, "drawing", "does not match the size of its picture");
            m_drawingName.clear();
        }
        else
        {
            KeepDrawing(std::move(drawing));
            m_drawingDirty = false;
            LayerChanged(ImageLayerDrawing);
        }
    }
}

void CImageValue::LoadMaskFileOnHost(const std::string& folder, int pictureWidth, int pictureHeight)
{
    CLayerFileWriter::Instance().Finish(m_maskName);
    std::optional<std::string> path = qv::ResolveUnder(folder, m_maskName);
    // Nothing writes it now: a write the program was killed in left its temporary file.
    if (path)
        qv::RemoveLeftoverTemporaries(*path);
    ReadLayers read;
    read.mask = std::make_unique<CBitmap>();
    if (!read.mask->LoadMask(folder, m_maskName, 0, true))
        read.maskFile = path && !qv::FileExists(*path) ? ReadLayers::File::Missing : ReadLayers::File::Unreadable;
    else if (read.mask->GetWidth() != pictureWidth || read.mask->GetHeight() != pictureHeight)
        read.maskFile = ReadLayers::File::WrongSize;
    else
        read.maskFile = ReadLayers::File::Read;
    TakeMaskFile(read);
}

void CImageValue::TakeMaskFile(ReadLayers& read)
{
    switch (read.maskFile)
    {
    case ReadLayers::File::Missing:
        // A mask whose file was never written (the host ended before it could) keeps its name:
        // without it the whole map would show, hidden tokens and all.
        LogConsoleFormat(LogDatabase, LogWarning, "The mask \"%s\" was not found: the map stays hidden",
                         m_maskName.c_str());
        break;
    case ReadLayers::File::Unreadable:
    case ReadLayers::File::WrongSize:
        KeepFailedLayerAside(m_maskName, "mask",
                             read.maskFile == ReadLayers::File::Unreadable ? "could not be read"
                                                                           : "does not match the size of its picture");
        m_maskName.clear();
        break;
    case ReadLayers::File::Read:
        if (read.mask)
        {
            m_mask = std::move(read.mask);
            m_maskDirty = false;
            LayerChanged(ImageLayerMask);
        }
        break;
    case ReadLayers::File::None:
        break;
    }
}

void CImageValue::EnsureHostMask()
{
    if (m_mask || m_maskName.empty() || !OnHost() || m_maskTriedFor == m_maskName)
        return;
    const std::string folder = CampaignFolder();
    if (folder.empty())
        return;
    m_maskTriedFor = m_maskName;
    // The picture's size from its header: it is not decoded for this, nor a campaign picture read
    // whole.
    std::optional<std::pair<int, int>> size;
    if (m_picture)
        size = std::make_pair(m_picture->Width(), m_picture->Height());
    else if (IsModuleNode())
    {
        if (std::unique_ptr<CDataFile> file = OpenPicture())
            size = qv::gfx::PeekImageSize(file->GetContents(), file->GetLength());
    }
    else if (std::optional<std::string> path = CampaignFilePath(m_pictureName))
        if (std::optional<std::string> start = qv::ReadFileStart(*path, kPictureHeaderBytes))
            size = qv::gfx::PeekImageSize(start->data(), start->size());
    // A mask means nothing without its picture.
    if (size)
        LoadMaskFileOnHost(folder, size->first, size->second);
}

void CImageValue::TakeSizeFromLayers()
{
    if (m_picture)
    {
        m_width = m_picture->Width();
        m_height = m_picture->Height();
        m_sizeOf = m_pictureName;
    }
    else if (m_drawing)
    {
        m_width = m_drawing->GetWidth();
        m_height = m_drawing->GetHeight();
    }
}

void CImageValue::EnsureHostLayers(int layer)
{
    if (!OnHost() || m_useCount > 0)
        return;
    // A closed map keeps its drawing while players draw on it (KeepsDrawingForStrokes), and one
    // without a drawing file its picture's size: a small drawing is made here for their strokes.
    // Otherwise the drawing, and the picture's size, are read (or made) off the pump thread.
    if (layer == ImageLayerDrawing)
    {
        const bool sizeKnown = m_pictureName.empty() || m_sizeOf == m_pictureName;
        const bool small = int64_t(m_width) * m_height <= CLayerFileReader::kMadeHerePixels;
        if (!m_drawing && !CLayerFileReader::Instance().Reads(this) &&
            !(m_drawingName.empty() && sizeKnown && small))
            ReadDrawingOffThread();
        return;
    }
    bool decodeFailed = false;
    LoadPicture(decodeFailed);
    LoadLayerFilesOnHost(false);
    TakeSizeFromLayers();
}

void CImageValue::ReadDrawingOffThread()
{
    // The picture's size: known since it was last read, from the module's copy (a module's
    // picture is no file of the campaign), or from the file's header on the worker.
    std::optional<std::pair<int, int>> size;
    std::string picturePath;
    if ((!m_pictureName.empty() && m_sizeOf == m_pictureName) ||
        (m_pictureName.empty() && m_width > 0 && m_height > 0))
        size = std::make_pair(m_width, m_height);
    else if (IsModuleNode())
    {
        if (std::unique_ptr<CDataFile> file = OpenPicture())
            size = qv::gfx::PeekImageSize(file->GetContents(), file->GetLength());
    }
    else if (!m_pictureName.empty())
        picturePath = qv::ResolveUnder(CampaignFolder(), m_pictureName).value_or(std::string());
    // The drawing the strokes make is named now: a save while it is read names it in the
    // database, and the file follows.
    if (m_drawingName.empty())
        m_drawingName = InventDrawingName();
    CLayerFileReader::Instance().Read(this, size, picturePath, m_drawingName);
}

void CImageValue::TakeReadLayers(ReadLayers read)
{
    // A map opened takes what it shows with, while it is still shown and names those files. One
    // closed meanwhile takes it for the strokes that waited for it alone: they are painted and
    // written as they would have been had it shown.
    const bool shown = m_useCount > 0;
    const bool opened = read.opened && (shown || !read.strokes.empty());
    if (opened)
        TakeOpenedLayers(read);
    const bool drawingWanted = !read.opened || shown || !read.strokes.empty();
    if (read.size && !m_pictureName.empty() && (!read.opened || read.pictureName == m_pictureName))
    {
        m_width = read.size->first;
        m_height = read.size->second;
        m_sizeOf = m_pictureName;
    }
    // A drawing that came meanwhile (or a name that changed) is not replaced by what was read.
    if (drawingWanted && !m_drawing && !read.name.empty() && read.name == m_drawingName)
    {
        if (read.file == ReadLayers::File::Unreadable)
            KeepFailedLayerAside(m_drawingName, "drawing", "could not be read");
        if (read.file == ReadLayers::File::WrongSize)
            KeepFailedLayerAside(m_drawingName, "drawing", "does not match the size of its picture");
        if (read.file == ReadLayers::File::Unreadable || read.file == ReadLayers::File::WrongSize)
            m_drawingName.clear();
        if (read.drawing)
        {
            KeepDrawing(std::move(read.drawing));
            m_drawingDirty = false;
            LayerChanged(ImageLayerDrawing);
            if (!read.size)
                TakeSizeFromLayers();
        }
    }
    if (opened)
    {
        TakeSizeFromLayers();
        UpdateTokenVisibility();
    }
    for (const ImageStroke& stroke : read.strokes)
        PaintStroke(stroke);
    if (read.opened && shown)
        Compose();
    // A save came while the layers were read: their files hold what the strokes made of them.
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    for (int layer : {ImageLayerDrawing, ImageLayerMask})
        if (writer.Expects(this, layer))
        {
            SaveLayerFile(layer);
            writer.Unexpect(this, layer);
        }
    // Closed before its layers came: they are written and let go as when a map closes.
    if (opened && !shown)
    {
        SaveLayerFile(ImageLayerMask);
        SaveLayerFile(ImageLayerDrawing);
        FreeLayers(KeepsDrawingForStrokes() ? std::move(m_drawing) : nullptr);
    }
}

void CImageValue::TakeOpenedLayers(ReadLayers& read)
{
    if (!m_picture && read.pictureName == m_pictureName)
    {
        if (read.picture)
        {
            std::copy(read.pictureSummary.digest.begin(), read.pictureSummary.digest.end(), m_pictureDigest.begin());
            m_digestOf = m_pictureName;
            m_picture = std::make_unique<CPictureLayer>(std::move(read.picture));
        }
        else if (read.pictureFailed)
            TellViews([](IImageValueView& view) { view.OnPictureInvalid(); });
    }
    // The mask, as a mask file read here would be taken.
    if (!m_mask && m_picture && !read.maskName.empty() && read.maskName == m_maskName)
        TakeMaskFile(read);
    // A drawing kept since the map was closed belongs to the picture it was drawn on: on another
    // it is written and read back as any drawing file is.
    if (m_drawing && m_picture &&
        (m_drawing->GetWidth() != m_picture->Width() || m_drawing->GetHeight() != m_picture->Height()))
    {
        SaveLayerFile(ImageLayerDrawing);
        BeforeLayerChange(ImageLayerDrawing, nullptr);
        m_drawing.reset();
        LoadLayerFilesOnHost(true);
    }
}

bool CImageValue::OpenOffThread()
{
    CLayerFileReader& reader = CLayerFileReader::Instance();
    if (!OnHost() || m_picture)
        return false;
    // Its drawing is being read (a player's stroke), or a layer file is being written (it closed
    // a moment ago): it opens once they are there, whatever its size, rather than wait for them.
    const CLayerFileWriter& writer = CLayerFileWriter::Instance();
    const bool busy = reader.Reads(this) || (!m_mask && !m_maskName.empty() && writer.Writes(m_maskName)) ||
                      (!m_drawing && !m_drawingName.empty() && writer.Writes(m_drawingName));
    if (m_pictureName.empty() && !busy)
        return false;
    // The picture's size from the start of its file: a small picture is decoded here.
    CLayerFileReader::Opening opening;
    opening.pictureName = m_pictureName;
    std::optional<std::pair<int, int>> size;
    if (!m_pictureName.empty() && IsModuleNode())
    {
        opening.pictureFile = OpenPicture();
        if (!opening.pictureFile && !busy)
            return false;
        if (opening.pictureFile)
            size =
                qv::gfx::PeekImageSize(opening.pictureFile->GetContents(), opening.pictureFile->GetLength());
    }
    else if (!m_pictureName.empty())
    {
        // Where the picture's digest is looked for too (CPictureDigests).
        std::optional<std::string> path = CampaignFilePath(m_pictureName);
        const bool there = path.has_value();
        if (!there && !busy)
            return false;
        std::optional<std::string> start =
            there ? qv::ReadFileStart(*path, kPictureHeaderBytes) : std::nullopt;
        if (there)
            opening.picturePath = *path;
        if (start)
            size = qv::gfx::PeekImageSize(start->data(), start->size());
        // A small file that is no picture fails here as before.
        if (!size && start && start->size() < kPictureHeaderBytes && !busy)
            return false;
    }
    if (!busy && size && int64_t(size->first) * size->second <= CLayerFileReader::kMadeHerePixels)
        return false;
    if (!m_mask)
        opening.maskName = m_maskName;
    if (!m_drawing)
        opening.drawingName = m_drawingName;
    reader.Open(this, std::move(opening));
    return true;
}

int CImageValue::AttachControl(IImageValueView* view)
{
    // A large map is read off the pump thread (it shows once it is there); a small one here.
    if (m_useCount <= 0 && !CLayerFileReader::Instance().Opens(this) && !OpenOffThread())
    {
        bool decodeFailed = false;
        if (!LoadPicture(decodeFailed))
            return 0;
        // A drawing kept since the map was closed belongs to the picture it was drawn on: on
        // another it is written and read back as any drawing file is.
        if (m_drawing && m_picture &&
            (m_drawing->GetWidth() != m_picture->Width() || m_drawing->GetHeight() != m_picture->Height()))
        {
            SaveLayerFile(ImageLayerDrawing);
            BeforeLayerChange(ImageLayerDrawing, nullptr);
            m_drawing.reset();
        }
        if (OnHost())
            LoadLayerFilesOnHost(true);
        TakeSizeFromLayers();
        UpdateTokenVisibility();
    }
    ++m_useCount;
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
    // A player fetches the layers as the host holds them now. A module's map names a file of
    // the module, which no value the host sends brings: the player fetches the picture, the
    // layers with it.
    if (m_useCount == 1 && IsPlayer())
    {
        const bool fetching =
            IsModuleNode() && !m_picture && !m_pictureName.empty() && !m_loading && RequestPictureFile();
        if (!fetching)
        {
            RequestSnapshot(ImageLayerDrawing);
            RequestSnapshot(ImageLayerMask);
        }
        // The module's own copy of the picture: the host hears that this player shows the map
        // (as after a download), and what lies on it comes.
        if (IsModuleNode() && m_picture)
            SendHaveImage(true);
    }
    Compose();
    return 1;
}

int CImageValue::DetachControl(IImageValueView* view)
{
    if (m_useCount > 0)
        --m_useCount;
    std::erase(m_views, view);
    // The lock held for the view that went (its map closed) is free for the others.
    GiveBackUnusedLock();
    if (m_useCount > 0)
        return 1;
    SaveLayerFile(ImageLayerMask);
    SaveLayerFile(ImageLayerDrawing);
    // The drawing stays for the players' strokes, its pixels here alone: the device lets go of
    // what it was given when the copy it drew goes.
    std::unique_ptr<CBitmap> kept = KeepsDrawingForStrokes() ? m_drawing->CopyOffDevice() : nullptr;
    FreeLayers(std::move(kept));
    return 1;
}

bool CImageValue::KeepsDrawingForStrokes() const
{
    INetSender* sender = NetSender();
    if (!OnHost() || !m_drawing || !m_node || !sender || !sender->IsHost())
        return false;
    for (CNetUser* user : sender->LoggedInUsers())
        if (MaySeePicture(m_node, user))
            return true;
    return false;
}

void CImageValue::FreeLayers(std::unique_ptr<CBitmap> keptDrawing)
{
    // A drawing kept (as it is, or its copy off the device) holds the same pixels.
    if (!keptDrawing)
        BeforeLayerChange(ImageLayerDrawing, nullptr);
    BeforeLayerChange(ImageLayerMask, nullptr);
    m_picture.reset();
    m_pictureBitmap.reset();
    m_mask.reset();
    m_maskTriedFor.clear();
    const bool drawingKept = keptDrawing != nullptr;
    m_drawing = std::move(keptDrawing);
    m_composite.reset();
    qv::ReturnFreeHeapAfterFrame();
    // What comes back from the files may not be what was held.
    if (!drawingKept)
        LayerChanged(ImageLayerDrawing);
    LayerChanged(ImageLayerMask);
    for (LayerSync& sync : m_sync)
    {
        sync.held.clear();
        sync.pending = false;
        sync.pendingBytes.clear();
        sync.pendingName.clear();
    }
}

void CImageValue::TellViews(const std::function<void(IImageValueView&)>& tell)
{
    // A copy: a view may detach while it is told.
    std::vector<IImageValueView*> views = m_views;
    for (IImageValueView* view : views)
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end())
            tell(*view);
}

void CImageValue::InvalidateControls()
{
    TellViews([](IImageValueView& view) { view.OnImageChanged(); });
}

void CImageValue::InvalidateControls(const RECT& area)
{
    TellViews([&area](IImageValueView& view) { view.OnImageAreaChanged(area); });
}

RECT CImageValue::ShownAreaOf(const RECT& area) const
{
    RECT shown{};
    for (const IImageValueView* view : m_views)
        shown = qv::gfx::Union(shown, view->ScreenAreaOf(area));
    return shown;
}

void CImageValue::Compose()
{
    Compose(RECT{0, 0, m_width, m_height}, true);
}

void CImageValue::Compose(const RECT& area)
{
    Compose(area, false);
}

void CImageValue::Compose(const RECT& requested, bool whole)
{
    // Only a control draws the composite: an image nobody shows holds none.
    if (m_useCount <= 0)
    {
        TakePictureBack();
        m_composite.reset();
        return;
    }
    if (m_composite && (m_composite->GetWidth() != m_width || m_composite->GetHeight() != m_height))
    {
        TakePictureBack();
        m_composite.reset();
    }
    // A composite made now shows where none was: the views are drawn again whole.
    whole = whole || !m_composite;
    // A composite holding the picture alone stays as it is while what it shows is unchanged.
    const bool unchanged = m_composite && m_picture && !m_picture->HoldsPixels() && !m_mask && m_maskName.empty() &&
                           m_picture->LetGoUnder() == CPictureLayer::Grid{m_gridSize, m_gridOffsetX, m_gridOffsetY};
    if (m_composite && !unchanged)
        m_composite->MarkStale(requested);
    else if (!m_composite && m_width > 0 && m_height > 0)
    {
        // Its tiles are made when they are drawn: a map opens without composing what is not in
        // view, and the device alone holds what was composed.
        auto composite = std::make_unique<CBitmap>();
        if (composite->CreateComposed(
                m_width, m_height, [this](const RECT& area, uint8_t* to, size_t pitch) { ComposeArea(area, to, pitch); },
                [this] { LetGoOfPicture(); }))
            m_composite = std::move(composite);
    }
    if (whole)
        InvalidateControls();
    else
        InvalidateControls(requested);
}

void CImageValue::ComposeArea(const RECT& area, uint8_t* to, size_t pitch)
{
    const qv::gfx::DecodedPicture* picture = m_picture ? m_picture->Pixels(m_composite.get()) : nullptr;
    CBitmap* mask = m_mask.get();
    const bool maskLocked = mask && mask->Lock(&area);
    // Nothing of the picture shows before its named mask is there.
    const bool showPicture = picture && (mask || m_maskName.empty());
    const bool gameMaster = OnHost();
    const int bytes = picture ? picture->BytesPerPixel() : 0;
    const int width = area.right - area.left;
    // A drawing grown past the picture leaves the rest of the composite without it.
    const int pictureRight = showPicture ? std::clamp(picture->Width(), int(area.left), int(area.right)) : area.left;
    const CPictureLayer::Grid grid{m_gridSize, m_gridOffsetX, m_gridOffsetY};
    for (int y = area.top; y < area.bottom; ++y)
    {
        uint8_t* row = to + size_t(y - area.top) * pitch;
        // The picture's colours, opaque; nothing where it does not reach.
        const int fromPicture = showPicture && y < picture->Height() ? pictureRight - area.left : 0;
        if (fromPicture > 0)
        {
            const uint8_t* in = picture->Row(y) + size_t(area.left) * size_t(bytes);
            uint8_t* out = row;
            for (int i = 0; i < fromPicture; ++i, in += bytes, out += 4)
            {
                std::memcpy(out, in, 3);
                out[3] = 255;
            }
        }
        std::memset(row + size_t(fromPicture) * 4, 0, size_t(width - fromPicture) * 4);
        if (maskLocked)
            for (int x = area.left; x < area.right;)
            {
                int maskRun = 0;
                const uint8_t* hide = mask->LockedRun(x, y, &maskRun);
                // Up to the end of the mask's run (its tile), or of the area.
                const int run = hide ? std::min(maskRun, int(area.right) - x) : int(area.right) - x;
                uint8_t* out = row + size_t(x - area.left) * 4;
                for (int i = 0; i < run; ++i, out += 4)
                {
                    out[3] = hide ? hide[i * 4 + 3] : 0;
                    // The game master sees hidden parts at a quarter; players not at all.
                    if (gameMaster && out[3] < 64)
                        out[3] = 64;
                }
                x += run;
            }
        if (m_gridSize <= 0)
            continue;
        if (grid.IsLineRow(y))
            for (int i = 0; i < width; ++i)
                DarkenGridPixel(row + size_t(i) * 4);
        else
            for (int64_t x = grid.FirstColumnFrom(area.left); x < area.right; x += m_gridSize)
                DarkenGridPixel(row + size_t(x - area.left) * 4);
    }
    if (maskLocked)
        mask->Unlock();
}

const CBitmap* CImageValue::GetPictureBitmap()
{
    const qv::gfx::DecodedPicture* pixels =
        !m_pictureBitmap && m_picture ? m_picture->Pixels(m_composite.get()) : nullptr;
    if (pixels)
    {
        auto bitmap = std::make_unique<CBitmap>();
        if (bitmap->LoadFromPicture(*pixels))
        {
            bitmap->KeepCopies(false);
            m_pictureBitmap = std::move(bitmap);
        }
        LetGoOfPicture();
    }
    return m_pictureBitmap.get();
}

bool CImageValue::PictureCanGo()
{
    return m_picture && m_picture->HoldsPixels() && m_composite && !m_mask && m_maskName.empty() &&
           m_picture->CanLetGo(*m_composite, CPictureLayer::Grid{m_gridSize, m_gridOffsetX, m_gridOffsetY});
}

void CImageValue::LetGoOfPicture()
{
    // Only a composite of the picture alone holds it, and only once every tile of it is made.
    // The picture came from the heap: its pages stay with the process unless given back.
    if (PictureCanGo() && m_composite->AllTilesMade() &&
        m_picture->LetGo(*m_composite, CPictureLayer::Grid{m_gridSize, m_gridOffsetX, m_gridOffsetY}))
        qv::ReturnFreeHeapAfterFrame();
}

void CImageValue::BoundHeldPixels()
{
    if (!m_composite || m_composite->AllTilesMade() || !PictureCanGo())
        return;
    const int64_t raw = int64_t(m_width) * m_height * 4;
    if (m_composite->MadePixels() * 4 + m_picture->HeldBytes() <= raw)
        return;
    // The last tile made lets go of the picture.
    m_composite->PrepareArea(RECT{0, 0, m_width, m_height});
}

void CImageValue::TakePictureBack()
{
    if (m_picture)
        m_picture->Pixels(m_composite.get());
}

int CImageValue::IsVisibleAt(int x, int y)
{
    // The host decides what players see whether or not a control shows the map.
    EnsureHostMask();
    return std::as_const(*this).IsVisibleAt(x, y) ? 1 : 0;
}

bool CImageValue::IsVisibleAt(int x, int y) const
{
    if (!m_mask)
        return m_maskName.empty();
    if (x < 0 || y < 0 || x >= m_mask->GetWidth() || y >= m_mask->GetHeight())
        return false;
    RECT one{x, y, x + 1, y + 1};
    if (!m_mask->Lock(&one))
        return false;
    bool visible = m_mask->GetAlpha(x, y) != 0;
    m_mask->Unlock();
    return visible;
}

bool CImageValue::NameTaken(const std::string& name)
{
    for (const CImageValue* value : Registry())
        if (value->m_maskName == name || value->m_drawingName == name || value->m_pictureName == name)
            return true;
    // A file still to be written, or deleted once written, is as good as there.
    return CLayerFileWriter::Instance().Writes(name);
}

std::string CImageValue::InventMaskName() const
{
    long seconds = FileNameSeconds();
    return InventFreeLayerName([&](unsigned n) { return MaskFileName(seconds, n); }, &NameTaken);
}

std::string CImageValue::InventDrawingName() const
{
    long seconds = FileNameSeconds();
    return InventFreeLayerName([&](unsigned n) { return DrawingFileName(seconds, n); }, &NameTaken);
}

void CImageValue::CreateMask()
{
    if (m_mask || !m_picture || m_width <= 0 || m_height <= 0)
        return;
    auto mask = std::make_unique<CBitmap>();
    if (!mask->Create(m_width, m_height, false, true))
        return;
    mask->ClearPixels();
    m_mask = std::move(mask);
    if (m_maskName.empty())
        m_maskName = InventMaskName();
    m_maskDirty = true;
    LayerChanged(ImageLayerMask);
    Compose();
}

void CImageValue::DeleteMask()
{
    BeforeLayerChange(ImageLayerMask, nullptr);
    // What a read of the map's layers would bring of the mask, and the reveals waiting for it, go
    // with it.
    CLayerFileReader::Instance().ForgetMask(this);
    m_mask.reset();
    if (!m_maskName.empty() && !NamedElsewhere(m_maskName))
    {
        CLayerFileWriter::Instance().Forget(m_maskName);
        DeleteLayerFile(m_maskName);
    }
    m_maskName.clear();
    m_maskDirty = false;
    LayerChanged(ImageLayerMask);
    Compose();
}

void CImageValue::DeleteMaskForEveryone()
{
    if (m_maskName.empty() && !m_mask)
        return;
    DeleteMask();
    // The players hear that the mask went before they hear of the tokens it hid: a token
    // arriving while a player still has the mask would stay hidden there.
    auto alive = Lifetime();
    NotifyChanged(false);
    if (alive.expired() || !m_node || m_node->IsDeleting())
        return;
    SendToViewers();
    UpdateTokenVisibility();
}

bool CImageValue::NamedElsewhere(const std::string& name) const
{
    for (const CImageValue* value : Registry())
        if (value != this && (value->m_pictureName == name || value->m_maskName == name ||
                              value->m_drawingName == name))
            return true;
    return false;
}

void CImageValue::DeleteAllLayers()
{
    DeleteContainerContents();
    DeleteMask();
    DeleteDrawing();
    if (m_pictureName.empty())
        return;
    // Only a picture of the campaign's picture folders that no other image shows goes with
    // its image; a module's pictures live in its archive.
    std::string folder = CampaignFolder();
    if (!folder.empty() && !IsModuleNode() && InPictureFolder(m_pictureName) && !NamedElsewhere(m_pictureName))
        if (std::optional<std::string> path = qv::ResolveUnder(folder, m_pictureName))
            if (qv::gfx::IsImageFile(*path))
                qv::RemoveFile(*path);
    m_pictureName.clear();
    m_picture.reset();
}

void CImageValue::SaveLayerFile(int layer)
{
    const bool mask = layer == ImageLayerMask;
    std::string& name = mask ? m_maskName : m_drawingName;
    bool& dirty = mask ? m_maskDirty : m_drawingDirty;
    std::string folder = CampaignFolder();
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    // The layer is being read (a closed map's drawing, or a map's layers as it opens) with
    // strokes that wait for it: it is written once it is there with them, and the save waits for
    // it. Without strokes its file already holds all there is to save.
    if (!folder.empty() && !(mask ? m_mask : m_drawing) &&
        CLayerFileReader::Instance().HoldsStrokesFor(this, layer))
        writer.Expect(this, layer);
    if (folder.empty() || !(mask ? m_mask : m_drawing))
        return;
    std::optional<std::string> path = name.empty() ? std::nullopt : qv::ResolveUnder(folder, name);
    // A drawing without a name has never been written: it is once it changes.
    if (!dirty && ((!mask && name.empty()) || (path && (qv::FileExists(*path) || writer.Writes(name)))))
        return;
    // Layers are written only into their own folder, never over another file of the campaign.
    if (!IsOwnLayerFileName(name))
        name = mask ? InventMaskName() : InventDrawingName();
    if (name.empty())
    {
        LogConsoleFormat(LogDatabase, LogError, "The %s \"%s\" could not be saved", mask ? "mask" : "drawing",
                         name.c_str());
        return;
    }
    // The layer as it is now goes to the file; what changes it later is written next time.
    writer.Write(this, layer, name);
    dirty = false;
}

void CImageValue::LayerFileNotWritten(int layer)
{
    if (layer == ImageLayerMask && m_mask)
        m_maskDirty = true;
    else if (layer == ImageLayerDrawing && m_drawing)
        m_drawingDirty = true;
}

bool CImageValue::LayerFileBusy(int layer) const
{
    const std::string& name = layer == ImageLayerMask ? m_maskName : m_drawingName;
    const CLayerFileReader& reader = CLayerFileReader::Instance();
    return ((layer == ImageLayerDrawing || reader.Opens(this)) && reader.Reads(this)) ||
           (!name.empty() && CLayerFileWriter::Instance().Writes(name));
}

void CImageValue::SaveLayerFiles()
{
    if (CampaignFolder().empty())
        return;
    SaveLayerFile(ImageLayerMask);
    SaveLayerFile(ImageLayerDrawing);
    if (m_useCount > 0)
        return;
    // Layers a player's strokes brought in while no control showed them are let go, but for a
    // drawing a player at the table drew on lately (its next strokes need it) or that is being
    // copied for its file (let go at a later save).
    const bool drawnLately =
        m_drawing && m_drawnAt && qv::NowMs() < *m_drawnAt + kKeepDrawnMs && KeepsDrawingForStrokes();
    const bool copying = CLayerFileWriter::Instance().Copies(this, ImageLayerDrawing);
    FreeLayers(drawnLately || copying ? std::move(m_drawing) : nullptr);
}

void CImageValue::FinishLayerFiles()
{
    CLayerFileReader::Instance().End();
    SaveAllLayerFiles();
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    if (const size_t files = writer.Unwritten())
        LogConsoleFormat(LogRuntime, LogNotice,
                         "The table is being saved: %zu map layer file%s still to be written", files,
                         files == 1 ? " is" : "s are");
    writer.Finish();
}

void CImageValue::SaveAllLayerFiles()
{
    for (CImageValue* value : std::vector<CImageValue*>(Registry()))
        value->SaveLayerFiles();
}

// --- Shortcuts --------------------------------------------------------------------------------------

void CImageValue::AddShortcut(const ShortcutRecord& record)
{
    ShortcutRecord copy = record;
    copy.node = nullptr;
    copy.x = imagebounds::ShortcutPosition(copy.x);
    copy.y = imagebounds::ShortcutPosition(copy.y);
    CDataBaseNode* node = CampaignRoot().FindNode(copy.recordName, false);
    if (node && !node->IsModuleNode() && !node->IsDeleting())
    {
        node->AddObserver(this);
        copy.node = node;
    }
    m_shortcuts.push_back(std::move(copy));
}

void CImageValue::RemoveShortcut(const ShortcutRecord* record)
{
    for (auto it = m_shortcuts.begin(); it != m_shortcuts.end(); ++it)
    {
        if (&*it != record)
            continue;
        CDataBaseNode* node = it->node;
        m_shortcuts.erase(it);
        // The same record may be shown by another shortcut, which keeps watching it.
        if (node && std::none_of(m_shortcuts.begin(), m_shortcuts.end(),
                                 [&](const ShortcutRecord& s) { return s.node == node; }))
            node->RemoveObserver(this);
        InvalidateControls();
        return;
    }
}

void CImageValue::MoveShortcut(const ShortcutRecord* record, int x, int y)
{
    for (ShortcutRecord& shortcut : m_shortcuts)
        if (&shortcut == record)
        {
            shortcut.x = imagebounds::ShortcutPosition(x);
            shortcut.y = imagebounds::ShortcutPosition(y);
            InvalidateControls();
            return;
        }
}

void CImageValue::OnNodeDeleted(CDataBaseNode* node)
{
    size_t before = m_shortcuts.size();
    std::erase_if(m_shortcuts, [&](const ShortcutRecord& s) { return s.node == node; });
    if (m_shortcuts.size() != before)
    {
        node->RemoveObserver(this);
        InvalidateControls();
    }
}

// --- The token and pointer containers --------------------------------------------------------------

void CImageValue::DeleteContainerContents()
{
    // Here only: every program deletes the image with its node.
    DeleteAllTokens(true);
    RemoveAllPointers(true);
}

void CImageValue::UpdateTokenVisibility()
{
    UpdateVisibility();
}
