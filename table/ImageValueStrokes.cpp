// Strokes on an image's layers, the drawing layer's own operations and the merge of layer
// snapshots. Every side paints a stroke with the same arithmetic, so that all copies of a
// layer stay alike.
#include "table/ImageValue.h"

#include "database/DataBaseNetRole.h"
#include "net/NetMessage.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValueView.h"
#include "table/InkLine.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"
#include "table/PictureLayer.h"
#include "table/PolygonFill.h"
#include "table/StrokeBudget.h"
#include "table/StrokeWork.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Strokes a player holds for a layer while a snapshot is on its way; a flood beyond this
// is not kept.
constexpr size_t kMaxHeldStrokes = 8192;

// Whether any pixel of the picture has alpha.
bool HasInk(CBitmap& picture)
{
    if (!picture.Lock(nullptr))
        return false;
    bool ink = false;
    for (int y = 0; y < picture.GetHeight() && !ink; ++y)
        for (int x = 0, run = 0; x < picture.GetWidth() && !ink; x += run)
        {
            const uint8_t* p = picture.LockedRun(x, y, &run);
            if (!p)
                break;
            run = std::min(run, picture.GetWidth() - x);
            for (int i = 0; i < run && !ink; ++i)
                ink = p[i * 4 + 3] != 0;
        }
    picture.Unlock();
    return ink;
}

int ShiftedWithinInt(int value, int by)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t(value) + by, INT32_MIN, INT32_MAX));
}
} // namespace

RECT CImageValue::StrokeBounds(const ImageStroke& stroke) const
{
    if (stroke.points.empty())
        return RECT{};
    RECT r{stroke.points[0].x, stroke.points[0].y, stroke.points[0].x + 1, stroke.points[0].y + 1};
    for (const ImagePoint& p : stroke.points)
        r = qv::gfx::Union(r, RECT{p.x, p.y, p.x + 1, p.y + 1});
    // The ink line may reach one pixel beyond its points.
    r.right += 1;
    r.bottom += 1;
    return r;
}

bool CImageValue::CanPaint(int layer) const
{
    if (!IsPlayer())
        return true;
    if (m_useCount <= 0)
        return false;
    // Strokes wait for the picture; on the mask they need it, on the drawing a named one.
    if (layer == ImageLayerMask)
        return m_picture != nullptr;
    return m_pictureName.empty() || m_picture != nullptr;
}

bool CImageValue::ApplyStroke(const ImageStroke& stroke)
{
    if (stroke.layer != ImageLayerDrawing && stroke.layer != ImageLayerMask)
        return false;
    if (!IsPlayer())
    {
        // The host paints whether or not it shows the image: the layers come from their files.
        EnsureHostLayers(stroke.layer);
        if (stroke.PaintedLayer() != stroke.layer)
            EnsureHostLayers(stroke.PaintedLayer());
        // While a closed map's drawing is read the strokes wait for it, in order; the layer has
        // changed for whoever asks for it.
        CLayerFileReader& reader = CLayerFileReader::Instance();
        if (reader.Reads(this))
        {
            reader.Hold(this, stroke);
            LayerChanged(ImageLayerDrawing);
            LayerChanged(stroke.layer);
            return true;
        }
        return PaintStroke(stroke);
    }
    // A player not showing the image fetches the layers anew when it shows it.
    if (m_useCount <= 0)
        return true;
    LayerSync& sync = m_sync[stroke.layer];
    if (!CanPaint(stroke.layer))
    {
        Hold(stroke.layer, HeldStroke{stroke, sync.answered, false});
        return true;
    }
    const bool changed = PaintStroke(stroke);
    // The host took this erase before the strokes this player has not sent yet: their ink
    // stays over it.
    if (stroke.layer == ImageLayerDrawing && stroke.kind == StrokePolygon && stroke.mode == StrokeErase)
        RepaintUnsentInk(&stroke.points, false);
    // A snapshot announced before this stroke is still on its way: it does not hold the
    // stroke, which is painted again on it.
    if (sync.answered > sync.settled)
        Hold(stroke.layer, HeldStroke{stroke, sync.answered, true});
    return changed;
}

int64_t CImageValue::StrokeWorkOf(const ImageStroke& stroke)
{
    if (!IsPlayer())
        EnsureHostLayers(stroke.layer);
    const bool onMask = stroke.layer == ImageLayerMask;
    const CBitmap* layer = onMask ? m_mask.get() : m_drawing.get();
    // A layer not made yet is made at the picture's size, or the image's; one whose size is
    // being read may be as large as a picture may be.
    int width = m_picture ? m_picture->Width() : m_width;
    int height = m_picture ? m_picture->Height() : m_height;
    if (layer)
    {
        width = layer->GetWidth();
        height = layer->GetHeight();
    }
    else if ((width <= 0 || height <= 0) && CLayerFileReader::Instance().Reads(this))
        width = height = qv::gfx::kMaxImageSide;
    const bool fills = onMask ? stroke.mode == StrokeAdd : stroke.mode == StrokeErase;
    // A drawing a control shows here goes to the device: the blocks a stroke changes go again.
    const bool shown = !onMask && m_useCount > 0 && !IsPlayer();
    const int64_t work =
        StrokeWork(stroke, width, height, fills, shown ? kShownBlockWork : 0, CStrokeBudget::kLargestStroke);
    // And the frame it makes the host draw: what of the view it changed.
    if (!shown)
        return work;
    const RECT screen = ShownAreaOf(StrokeBounds(stroke));
    return std::min(CStrokeBudget::kLargestStroke,
                    work + FrameWork(int64_t(screen.Width()) * screen.Height()));
}

void CImageValue::SettleWaitingStrokes() const
{
    if (NetIsHostRole() && m_node)
        CStrokeBudget::Instance().Settle(GetNodePath(), qv::NowMs());
}

void CImageValue::Hold(int layer, HeldStroke held)
{
    LayerSync& sync = m_sync[layer];
    if (sync.held.size() >= kMaxHeldStrokes)
    {
        LogConsoleMessage("Too many strokes wait for an image layer; one was dropped", LogNetwork, LogWarning);
        return;
    }
    sync.held.push_back(std::move(held));
}

std::vector<ImageStroke> CImageValue::UnsentInk() const
{
    std::vector<ImageStroke> ink;
    for (const IImageValueView* view : m_views)
        for (ImageStroke& stroke : view->UnsentInk())
            ink.push_back(std::move(stroke));
    return ink;
}

bool CImageValue::OwnStrokesInDoubt() const
{
    const std::deque<HeldStroke>& held = m_sync[ImageLayerDrawing].held;
    return !m_unconfirmed.empty() || std::any_of(held.begin(), held.end(), [](const HeldStroke& h) { return h.own; });
}

void CImageValue::RepaintUnsentInk(const std::vector<ImagePoint>* within, bool withSent)
{
    if (!IsPlayer() || m_useCount <= 0)
        return;
    std::vector<ImageStroke> ink;
    if (withSent)
        for (const SentStroke& sent : m_unconfirmed)
            if (sent.stroke.kind == StrokeFreehand)
                ink.push_back(sent.stroke);
    for (ImageStroke& stroke : UnsentInk())
        ink.push_back(std::move(stroke));
    if (ink.empty())
        return;
    auto paint = [&ink](CBitmap& layer, int dx, int dy)
    {
        for (const ImageStroke& stroke : ink)
            for (size_t i = 0; i + 1 < stroke.points.size(); ++i)
                DrawInkSegment(layer, stroke.points[i].x - dx, stroke.points[i].y - dy, stroke.points[i + 1].x - dx,
                               stroke.points[i + 1].y - dy, i < stroke.values.size() ? stroke.values[i] : 0);
    };
    if (!within)
    {
        if (!m_drawing)
            CreateDrawing();
        if (!m_drawing)
            return;
        BeforeLayerChange(ImageLayerDrawing, nullptr);
        paint(*m_drawing, 0, 0);
        NoteLayerDirty(ImageLayerDrawing);
        InvalidateControls();
        return;
    }
    if (!m_drawing || within->size() < 3)
        return;
    // Within the erased polygon the host has nothing under that ink: it is painted on nothing
    // there and put in the polygon's pixels, and the ink outside it (already over what the
    // host has) stays as it is.
    const ImageStroke erase{ImageLayerDrawing, StrokePolygon, StrokeErase, *within, {}};
    const RECT area =
        qv::gfx::Intersect(StrokeBounds(erase), RECT{0, 0, m_drawing->GetWidth(), m_drawing->GetHeight()});
    if (area.IsEmpty())
        return;
    CBitmap fresh;
    if (!fresh.Create(area.right - area.left, area.bottom - area.top, false, true))
        return;
    fresh.ClearPixels();
    paint(fresh, area.left, area.top);
    BeforeLayerChange(ImageLayerDrawing, &area);
    if (!fresh.Lock(nullptr) || !m_drawing->Lock(&area))
    {
        if (fresh.IsLocked())
            fresh.Unlock();
        return;
    }
    FillPolygon(*within, m_drawing->GetWidth(), m_drawing->GetHeight(),
                [&](int y, int left, int right)
                {
                    for (int x = left; x < right; ++x)
                        m_drawing->SetAlpha(x, y, fresh.GetAlpha(x - area.left, y - area.top));
                });
    m_drawing->Unlock();
    fresh.Unlock();
    NoteLayerDirty(ImageLayerDrawing);
    InvalidateControls();
}

bool CImageValue::PaintStroke(const ImageStroke& stroke)
{
    const bool onMask = stroke.layer == ImageLayerMask;
    const RECT bounds = StrokeBounds(stroke);
    BeforeLayerChange(stroke.layer, &bounds);
    if (stroke.kind == StrokeFreehand && onMask)
        BeforeLayerChange(ImageLayerDrawing, &bounds);
    if (!onMask && !m_drawing)
        CreateDrawing();
    if (onMask && !m_mask)
        CreateMask();
    bool changed = false;
    if (stroke.kind == StrokeFreehand)
    {
        // The ink always goes to the drawing layer.
        for (size_t i = 0; i + 1 < stroke.points.size(); ++i)
            changed |= DrawInkLine(stroke.points[i].x, stroke.points[i].y, stroke.points[i + 1].x,
                                   stroke.points[i + 1].y, i < stroke.values.size() ? stroke.values[i] : 0);
        if (changed)
            InvalidateControls(bounds);
    }
    // Only a reveal on the mask and an erase on the drawing change pixels; an ink line's own
    // points outline no area.
    CBitmap* target = onMask ? (stroke.mode == StrokeAdd ? m_mask.get() : nullptr)
                             : (stroke.mode == StrokeErase ? m_drawing.get() : nullptr);
    if (stroke.points.size() >= 3 && target)
    {
        RECT area = qv::gfx::Intersect(StrokeBounds(stroke), RECT{0, 0, target->GetWidth(), target->GetHeight()});
        if (!area.IsEmpty() && target->Lock(&area))
        {
            const uint8_t alpha = onMask ? 255 : 0;
            FillPolygon(stroke.points, target->GetWidth(), target->GetHeight(),
                        [&](int y, int left, int right)
                        {
                            for (int x = left; x < right;)
                            {
                                int run = 0;
                                uint8_t* p = target->LockedRun(x, y, &run);
                                if (!p)
                                    break;
                                run = std::min(run, right - x);
                                for (int i = 0; i < run; ++i)
                                {
                                    changed |= p[i * 4 + 3] != alpha;
                                    p[i * 4 + 3] = alpha;
                                }
                                x += run;
                            }
                        });
            target->Unlock();
        }
    }
    // A stroke that changed nothing leaves the layers as they were, to show and to save.
    if (!changed)
        return false;
    NoteLayerDirty(stroke.layer);
    if (stroke.kind == StrokeFreehand)
        NoteLayerDirty(ImageLayerDrawing);
    if (onMask)
    {
        if (m_useCount > 0)
            Compose(StrokeBounds(stroke));
        UpdateTokenVisibility();
    }
    else
        InvalidateControls(bounds);
    return true;
}

void CImageValue::NoteLayerDirty(int layer)
{
    if (layer == ImageLayerMask && m_mask)
        m_maskDirty = true;
    else if (layer == ImageLayerDrawing && m_drawing)
    {
        m_drawingDirty = true;
        m_drawnAt = qv::NowMs();
    }
    LayerChanged(layer);
}

bool CImageValue::DrawInkLine(int x0, int y0, int x1, int y1, int strength)
{
    if (!m_drawing)
        CreateDrawing();
    if (!m_drawing)
        return false;
    const RECT segment{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    BeforeLayerChange(ImageLayerDrawing, &segment);
    if (!DrawInkSegment(*m_drawing, x0, y0, x1, y1, std::clamp(strength, 0, 255)))
        return false;
    m_drawingDirty = true;
    m_drawnAt = qv::NowMs();
    LayerChanged(ImageLayerDrawing);
    return true;
}

void CImageValue::KeepDrawing(std::unique_ptr<CBitmap> drawing)
{
    BeforeLayerChange(ImageLayerDrawing, nullptr);
    // The drawing keeps its pixels here, where strokes are painted: the device gets what a
    // stroke changed at the next frame, and nothing comes back from it.
    m_drawing = std::move(drawing);
}

void CImageValue::CreateDrawing()
{
    int width = m_picture ? m_picture->Width() : m_width;
    int height = m_picture ? m_picture->Height() : m_height;
    BeforeLayerChange(ImageLayerDrawing, nullptr);
    m_drawing.reset();
    if (width <= 0 || height <= 0)
        return;
    auto drawing = std::make_unique<CBitmap>();
    if (!drawing->Create(width, height, false, true))
        return;
    drawing->ClearPixels();
    KeepDrawing(std::move(drawing));
    m_drawingDirty = true;
    LayerChanged(ImageLayerDrawing);
}

void CImageValue::ResizeDrawing(int left, int top, int right, int bottom)
{
    // Amounts come from other users: one that no picture could grow or shrink by is refused
    // before anything is worked out with it.
    for (int amount : {left, top, right, bottom})
        if (amount < -qv::gfx::kMaxImageSide || amount > qv::gfx::kMaxImageSide)
        {
            LogConsoleFormat(LogNetwork, LogWarning, "A drawing cannot be resized by %d pixels", amount);
            return;
        }
    SettleWaitingStrokes();
    CLayerFileReader::Instance().Finish(this);
    if (!m_drawing)
        CreateDrawing();
    // The new size is worked out without overflow and held within the picture cap.
    const int64_t newWidth = std::max<int64_t>(0, int64_t(m_width) + left + right);
    const int64_t newHeight = std::max<int64_t>(0, int64_t(m_height) + top + bottom);
    if (newWidth > 0 && newHeight > 0 && !qv::gfx::ImageSizeAllowed(newWidth, newHeight))
    {
        LogConsoleFormat(LogRuntime, LogWarning, "A drawing cannot be resized to %lldx%lld pixels",
                         static_cast<long long>(newWidth), static_cast<long long>(newHeight));
        return;
    }
    std::unique_ptr<CBitmap> resized;
    if (newWidth > 0 && newHeight > 0)
    {
        resized = std::make_unique<CBitmap>();
        if (!resized->Create(int(newWidth), int(newHeight), false, true))
            return;
        resized->ClearPixels();
        if (m_drawing && resized->Lock(nullptr) && m_drawing->Lock(nullptr))
        {
            const int oldWidth = m_drawing->GetWidth(), oldHeight = m_drawing->GetHeight();
            const int fromY = std::max(0, top), toY = std::min<int>(int(newHeight), oldHeight + top);
            const int fromX = std::max(0, left), toX = std::min<int>(int(newWidth), oldWidth + left);
            for (int y = fromY; y < toY; ++y)
                for (int x = fromX; x < toX; ++x)
                    resized->SetAlpha(x, y, m_drawing->GetAlpha(x - left, y - top));
            m_drawing->Unlock();
            resized->Unlock();
        }
        else if (resized->IsLocked())
            resized->Unlock();
    }
    KeepDrawing(std::move(resized));
    m_drawingDirty = m_drawing != nullptr;
    LayerChanged(ImageLayerDrawing);
    m_width = int(newWidth);
    m_height = int(newHeight);
    // The viewpoint came from another user too.
    SetViewpoint(ShiftedWithinInt(m_viewpointX, -left), ShiftedWithinInt(m_viewpointY, -top));
    if (m_gridSize != 0)
        SetGrid(m_gridSize, int((int64_t(m_gridOffsetX) + left) % m_gridSize),
                int((int64_t(m_gridOffsetY) + top) % m_gridSize));
    Compose();
    if (NetIsHostRole())
    {
        CNetMessage message("DRSZR");
        message.WriteStdString(GetNodePath());
        message.WriteInt(left);
        message.WriteInt(top);
        message.WriteInt(right);
        message.WriteInt(bottom);
        SendLayerChange(message, ImageLayerDrawing, nullptr);
    }
    // A player's ink moved with the drawing where the host may not have moved it (its strokes
    // not sent yet, or sent without the host's word on their place), or a snapshot older than
    // the resize still to come: a snapshot taken after them all puts the drawing right.
    if (IsPlayer() && m_useCount > 0)
    {
        const LayerSync& sync = m_sync[ImageLayerDrawing];
        if (sync.asked > sync.settled || OwnStrokesInDoubt() || ((left != 0 || top != 0) && !UnsentInk().empty()))
            RequestSnapshot(ImageLayerDrawing);
    }
}

void CImageValue::DeleteDrawing()
{
    SettleWaitingStrokes();
    // What a read would bring and the strokes that wait for it are cleared with the rest.
    CLayerFileReader::Instance().ForgetDrawing(this);
    BeforeLayerChange(ImageLayerDrawing, nullptr);
    m_drawing.reset();
    if (!m_drawingName.empty() && !NamedElsewhere(m_drawingName))
    {
        CLayerFileWriter::Instance().Forget(m_drawingName);
        DeleteLayerFile(m_drawingName);
    }
    m_drawingName.clear();
    m_drawingDirty = false;
    LayerChanged(ImageLayerDrawing);
    Compose();
    if (NetIsHostRole() && m_node)
    {
        CNetMessage message("DRDLR");
        message.WriteStdString(GetNodePath());
        SendLayerChange(message, ImageLayerDrawing, nullptr);
    }
    if (!IsPlayer() || m_useCount <= 0)
        return;
    LayerSync& sync = m_sync[ImageLayerDrawing];
    // A snapshot announced before the clear may still come: the clear follows it again.
    if (sync.answered > sync.settled || !CanPaint(ImageLayerDrawing))
        Hold(ImageLayerDrawing, HeldStroke{ImageStroke{}, sync.answered, CanPaint(ImageLayerDrawing), true});
    // What this player has not sent yet the host takes after the clear. Strokes it sent may
    // have come before it or after: drawn as if after, and a snapshot taken after them tells.
    const bool inDoubt = OwnStrokesInDoubt();
    RepaintUnsentInk(nullptr, inDoubt);
    if (inDoubt)
        RequestSnapshot(ImageLayerDrawing);
}

void CImageValue::ClearDrawingHere()
{
    if (!m_drawing)
        return;
    BeforeLayerChange(ImageLayerDrawing, nullptr);
    m_drawing->ClearPixels();
    NoteLayerDirty(ImageLayerDrawing);
}

bool CImageValue::ReplaceLayerWith(int layer, const uint8_t* bytes, size_t size)
{
    CBitmap snapshot;
    if (!bytes || !snapshot.CreateMaskFromMemory(bytes, size, 0))
        return false;
    if (layer == ImageLayerDrawing && !m_drawing)
    {
        // A drawing without ink shows nothing: it is made (and its pixels held) only once there
        // is some.
        if (!HasInk(snapshot))
            return true;
        CreateDrawing();
    }
    CBitmap* target = layer == ImageLayerDrawing ? m_drawing.get() : m_mask.get();
    if (!target)
        return false;
    const int width = std::min(target->GetWidth(), snapshot.GetWidth());
    const int height = std::min(target->GetHeight(), snapshot.GetHeight());
    if (!target->Lock(nullptr))
        return false;
    if (!snapshot.Lock(nullptr))
    {
        target->Unlock();
        return false;
    }
    // The snapshot is the host's layer as it was: it replaces what the player had (which
    // the snapshot already holds), so that a layer merged twice is still the host's. Beyond
    // its size the host's layer had no pixels.
    for (int y = 0; y < target->GetHeight(); ++y)
        for (int x = 0; x < target->GetWidth(); ++x)
        {
            target->SetColor(x, y, 0);
            target->SetAlpha(x, y, x < width && y < height ? snapshot.GetAlpha(x, y) : 0);
        }
    snapshot.Unlock();
    target->Unlock();
    return true;
}

void CImageValue::ReplayHeld(int layer, unsigned fromSequence, bool repaintAll)
{
    LayerSync& sync = m_sync[layer];
    // Strokes that came before the snapshot was taken are in it.
    std::erase_if(sync.held, [&](const HeldStroke& h) { return h.sequence < fromSequence; });
    // A copy: painting may change nothing of the list, but a view told of it might.
    std::deque<HeldStroke> held = sync.held;
    for (HeldStroke& h : held)
    {
        if (!repaintAll && h.painted)
            continue;
        if (h.clears)
            ClearDrawingHere();
        else
            PaintStroke(h.stroke);
    }
    for (HeldStroke& h : sync.held)
        h.painted = true;
}

void CImageValue::TrimHeld(int layer)
{
    LayerSync& sync = m_sync[layer];
    bool waiting = sync.answered > sync.settled || (layer == ImageLayerDrawing && sync.asked > sync.answered);
    if (!waiting && CanPaint(layer))
        sync.held.clear();
}

void CImageValue::MergeSnapshot(int layer, const std::string& name, const uint8_t* bytes, size_t size)
{
    if (layer != ImageLayerDrawing && layer != ImageLayerMask)
        return;
    LayerSync& sync = m_sync[layer];
    // Snapshots arrive in the order they were announced: this is the next one.
    const unsigned sequence = ++sync.settled;
    if (layer == ImageLayerDrawing && m_awaitingDrawingSnapshot)
    {
        m_awaitingDrawingSnapshot = false;
        m_snapshotAsks = 0;
    }
    if (m_useCount <= 0 && IsPlayer())
        return;
    if (layer == ImageLayerMask && !m_mask)
        CreateMask();
    if (!CanPaint(layer) || (layer == ImageLayerMask && !m_mask))
    {
        // Before the picture: kept (the latest one) until the picture is there.
        sync.pending = true;
        sync.pendingBytes.assign(reinterpret_cast<const char*>(bytes), bytes ? size : 0);
        sync.pendingName = name;
        sync.pendingSequence = sequence;
        return;
    }
    // A snapshot that does not decode changes no pixel; what waited is painted on what is there.
    bool replaced = ReplaceLayerWith(layer, bytes, size);
    ReplayHeld(layer, replaced ? sequence : 0, replaced);
    TrimHeld(layer);
    // What this player has drawn and not sent yet comes after the snapshot.
    if (replaced && layer == ImageLayerDrawing)
        RepaintUnsentInk(nullptr, false);
    NoteLayerDirty(layer);
    if (layer == ImageLayerMask)
        UpdateTokenVisibility();
    Compose();
}

void CImageValue::SettleSnapshot(int layer)
{
    LayerSync& sync = m_sync[layer];
    ++sync.settled;
    TrimHeld(layer);
}

void CImageValue::PaintWaitingLayers()
{
    // Mask strokes before drawing strokes.
    for (int layer : {int(ImageLayerMask), int(ImageLayerDrawing)})
    {
        if (!CanPaint(layer))
            continue;
        LayerSync& sync = m_sync[layer];
        if (sync.pending)
        {
            if (layer == ImageLayerMask && !m_mask)
                CreateMask();
            bool replaced = ReplaceLayerWith(layer, reinterpret_cast<const uint8_t*>(sync.pendingBytes.data()),
                                             sync.pendingBytes.size());
            ReplayHeld(layer, replaced ? sync.pendingSequence : 0, replaced);
            if (replaced && layer == ImageLayerDrawing)
                RepaintUnsentInk(nullptr, false);
            sync.pending = false;
            sync.pendingBytes.clear();
            sync.pendingName.clear();
            if (layer == ImageLayerMask)
                UpdateTokenVisibility();
        }
        else
            ReplayHeld(layer, 0, false);
        TrimHeld(layer);
    }
}
