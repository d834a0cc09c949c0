// The stroke record, its wire form and its split into frames.
#include "table/ImageStroke.h"

#include "net/NetMessage.h"

#include <algorithm>

namespace
{
// layer, kind, mode and the point count
constexpr int kHeaderBytes = 16;
// Each point is two 16-bit coordinates, low byte first.
constexpr int kPointBytes = 4;
// Strengths travel as 4-byte ints, like the four header fields that make up kHeaderBytes.
constexpr int kValueBytes = 4;

// Whether the stroke's own points, as a polygon, change pixels (see ApplyStroke): a reveal
// on the mask or an erase on the drawing.
bool OutlinesAnArea(const ImageStroke& stroke)
{
    return (stroke.layer == ImageLayerMask && stroke.mode == StrokeAdd) ||
           (stroke.layer == ImageLayerDrawing && stroke.mode == StrokeErase);
}
} // namespace

void ImageStroke::Write(CNetMessage& message) const
{
    message.WriteInt(layer);
    message.WriteInt(kind);
    message.WriteInt(mode);
    message.WriteInt(static_cast<int32_t>(points.size()));
    for (const ImagePoint& p : points)
    {
        // Going through uint16_t keeps the two's-complement bits of negative coordinates. Read
        // restores them, so x = -2 travels as FE FF.
        uint8_t bytes[4] = {uint8_t(uint16_t(p.x)), uint8_t(uint16_t(p.x) >> 8), uint8_t(uint16_t(p.y)),
                            uint8_t(uint16_t(p.y) >> 8)};
        message.WriteBytes(bytes, 4);
    }
    // Only freehand strokes carry strengths. A polygon sends none, even if its values vector is
    // not empty.
    if (kind != StrokeFreehand)
        return;
    message.WriteInt(static_cast<int32_t>(values.size()));
    for (int32_t v : values)
        message.WriteInt(v);
}

bool ImageStroke::Read(CNetMessage& message)
{
    // Cleared first, so a read that fails early leaves no points or strengths from an earlier
    // stroke.
    points.clear();
    values.clear();
    layer = message.ReadInt();
    kind = message.ReadInt();
    mode = message.ReadInt();
    int32_t count = message.ReadInt();
    if (message.IsBad() || (layer != ImageLayerDrawing && layer != ImageLayerMask) ||
        (kind != StrokeFreehand && kind != StrokePolygon) || (mode != StrokeAdd && mode != StrokeErase))
        return false;
    // Counted against what the frame holds before anything is allocated.
    if (count < 0 || count > message.Remaining() / kPointBytes)
        return false;
    // The bound above keeps count * 4 within the payload, so this product cannot overflow int.
    const uint8_t* raw = message.ReadBytes(count * kPointBytes);
    // A zero count may return null. That is a failure only when points were expected.
    if (!raw && count)
        return false;
    points.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* b = raw + i * kPointBytes;
        points[i].x = static_cast<int16_t>(uint16_t(b[0] | b[1] << 8));
        points[i].y = static_cast<int16_t>(uint16_t(b[2] | b[3] << 8));
    }
    if (kind == StrokeFreehand)
    {
        int32_t valueCount = message.ReadInt();
        // A freehand stroke must carry exactly one strength per point, and the count is checked
        // against the bytes left before the resize below allocates.
        if (message.IsBad() || valueCount != count || valueCount > message.Remaining() / kValueBytes)
        {
            points.clear();
            return false;
        }
        values.resize(static_cast<size_t>(valueCount));
        for (int32_t& v : values)
            v = std::clamp<int32_t>(message.ReadInt(), 0, 255);
    }
    // The strength reads are not checked one by one, so this final check catches a read that ran
    // past the payload.
    return !message.IsBad();
}

int ImageStroke::WireSize() const
{
    // A freehand stroke of 10 points takes 16 + 40 + 4 + 40 = 100 bytes. A polygon of 10 points
    // takes 56.
    int size = kHeaderBytes + static_cast<int>(points.size()) * kPointBytes;
    if (kind == StrokeFreehand)
        size += 4 + static_cast<int>(values.size()) * kValueBytes;
    return size;
}

int MaxStrokePointsPerFrame(int kind, int pathBytes)
{
    // With R bytes of room, freehand fits (R - 4) / 8 points after its 4-byte strength count, and
    // a polygon fits R / 4.
    int room = CNetMessage::kMaxFramePayload - pathBytes - kHeaderBytes;
    if (kind == StrokeFreehand)
        return std::max(0, (room - 4) / (kPointBytes + kValueBytes));
    return std::max(0, room / kPointBytes);
}

std::vector<ImageStroke> SplitStrokeForFrames(const ImageStroke& stroke, int pathBytes)
{
    const int room = MaxStrokePointsPerFrame(stroke.kind, pathBytes);
    const int count = static_cast<int>(stroke.points.size());
    // A stroke that fits is sent whole. With room under 2, no run could hold even one segment, so
    // the stroke is cut to what fits, possibly to no points.
    if (count <= room || room < 2)
    {
        ImageStroke whole = stroke;
        if (count > room)
        {
            whole.points.resize(static_cast<size_t>(std::max(room, 0)));
            if (whole.kind == StrokeFreehand)
                whole.values.resize(whole.points.size());
        }
        return {whole};
    }
    // Cutting an outlined area into parts would change the area each part outlines. So only the
    // first room points are sent, and the rest are dropped.
    if (stroke.kind != StrokeFreehand || OutlinesAnArea(stroke))
    {
        ImageStroke first = stroke;
        first.points.resize(static_cast<size_t>(room));
        if (first.kind == StrokeFreehand)
            first.values.resize(first.points.size());
        return {first};
    }
    std::vector<ImageStroke> runs;
    // Each run ends where the next begins: the segment from a run's last point belongs to
    // the next run, with the strength of that point.
    for (int start = 0; start + 1 < count; start += room - 1)
    {
        int end = std::min(count, start + room);
        ImageStroke run;
        run.layer = stroke.layer;
        run.kind = stroke.kind;
        run.mode = stroke.mode;
        run.points.assign(stroke.points.begin() + start, stroke.points.begin() + end);
        // Strengths are taken only as far as they exist, then padded with 0, so every run carries
        // one strength per point even for a stroke built with fewer values.
        run.values.assign(stroke.values.begin() + start,
                          stroke.values.begin() + std::min<size_t>(stroke.values.size(), size_t(end)));
        run.values.resize(run.points.size(), 0);
        runs.push_back(std::move(run));
    }
    return runs;
}
