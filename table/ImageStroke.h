// One stroke on an image layer as it is painted and as it travels: freehand ink with a
// strength per point, or a polygon; its wire form, and the split of a stroke too long for
// one frame.
#pragma once

#include <cstdint>
#include <vector>

class CNetMessage;

// The layer a stroke or snapshot is for.
enum ImageLayer
{
    ImageLayerDrawing = 0, // black ink whose alpha is the amount of ink
    ImageLayerMask = 1,    // alpha 0 hides a picture pixel from the players, 255 reveals it
};

enum StrokeKind
{
    StrokeFreehand = 1, // an anti-aliased ink line through the points
    StrokePolygon = 2,
};

enum StrokeMode
{
    StrokeAdd = 0,   // ink on the drawing, reveal on the mask
    StrokeErase = 1,
};

struct ImagePoint
{
    int16_t x = 0, y = 0;
    bool operator==(const ImagePoint&) const = default;
};

struct ImageStroke
{
    // The image control collects at most this many points.
    static constexpr int kMaxPoints = 4000;

    int layer = ImageLayerDrawing;
    int kind = StrokeFreehand;
    int mode = StrokeAdd;
    std::vector<ImagePoint> points;
    // Ink strength per point, 255 at full strength (freehand strokes only).
    std::vector<int32_t> values;

    bool operator==(const ImageStroke&) const = default;
    // The layer it paints: ink always goes to the drawing.
    int PaintedLayer() const { return kind == StrokeFreehand ? int(ImageLayerDrawing) : layer; }

    // Appends the wire form: layer, kind, mode, point count, the points, and for a freehand
    // stroke the value count and the values.
    void Write(CNetMessage& message) const;
    // Reads the wire form at the message's read position. False (nothing kept) when the
    // layer, kind or mode is unknown, a count is negative or passes what is left of the
    // payload, or a freehand stroke has not one strength per point. Strengths are held
    // within 0..255 so that ink stays within its range on every side.
    bool Read(CNetMessage& message);
    // Bytes of the wire form.
    int WireSize() const;
};

// The most points a stroke of that kind can carry in one frame after a node path of that
// length (with its zero).
int MaxStrokePointsPerFrame(int kind, int pathBytes);

// The stroke as frames can carry it. Freehand ink is cut into runs of consecutive points,
// each starting with the last point (and strength) of the run before, so that the runs paint
// exactly the segments of the whole; a polygon, and a freehand stroke whose points also
// outline an area that it changes, keep the points one frame holds.
std::vector<ImageStroke> SplitStrokeForFrames(const ImageStroke& stroke, int pathBytes);
