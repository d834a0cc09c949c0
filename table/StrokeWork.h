// What painting a stroke costs the host, worked out from its points before any pixel is
// touched, in units of what filling one pixel costs (measured: bench/ImageBench.cpp,
// BM_StrokeWorkPrice). Each stroke has a cost of its own (its message, its layer's version,
// its relay); each ink segment its setup and every step inside the layer, a step down a row
// dearer than one along it (each meets other memory); a polygon the crossings of its rows and
// the pixels its fill can cover. A layer the host shows is given to the device a block at a time
// (qv::gfx::Texture::ChangedBlocks): the blocks a stroke changes are counted too, up to what the
// largest stroke costs. A player's strokes are held to a budget of this work per second
// (CStrokeBudget).
#pragma once

#include "table/ImageStroke.h"

#include <cstdint>

// A block of a drawing the host shows that a stroke changes, given to the device at the next
// frame: 1 to 9 microseconds with Mesa's software OpenGL (bench/ImageBench.cpp).
constexpr int64_t kShownBlockWork = 8192;
// The side of such a block: a tile's side cut kChangeGrid times.
constexpr int kShownBlockSide = 64;
// The frame a stroke in view makes the host draw: its own cost (the windows over the area walked,
// the map's tiles under it drawn, the frame shown) and each pixel of the screen it draws again
// (bench/PersonStrokeBench.cpp). A stroke out of view draws no frame.
constexpr int64_t kStrokeFrameWork = 1 << 20;
constexpr int64_t kScreenPixelWork = 24;

// The work of the frame that draws again that many pixels of the screen (0: no frame).
int64_t FrameWork(int64_t pixels);

// The work of the stroke on a layer of that size; fills says whether its polygon changes
// pixels of that layer (a reveal on the mask, an erase on the drawing); blockWork is what each
// block of the layer the stroke changes costs besides its pixels (0 for a layer not shown).
// A stroke whose pixels cost no more than `largest` costs at most that much.
int64_t StrokeWork(const ImageStroke& stroke, int width, int height, bool fills, int64_t blockWork,
                   int64_t largest);
