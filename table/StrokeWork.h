// What painting a stroke costs the host, worked out from its points before any pixel is
// touched, in units of what filling one pixel costs (measured: bench/ImageBench.cpp,
// BM_StrokeWorkPrice). Each stroke has a cost of its own (its message, its layer's version,
// its relay); each ink segment its setup and every step inside the layer, a step down a row
// dearer than one along it (each meets other memory); a polygon the crossings of its rows and
// the pixels its fill can cover. A layer the host shows gives up its pixels to the device, which
// gives them back for every tile of it a stroke changes: that too is counted, up to what the
// largest stroke costs. A player's strokes are held to a budget of this work per second
// (CStrokeBudget).
#pragma once

#include "table/ImageStroke.h"

#include <cstdint>

// A tile of a drawing the host shows that a stroke changes: read back from the device before
// the stroke (its pixels live there alone) and given to it again at the next frame, about 12 ms
// with Mesa's software OpenGL.
constexpr int64_t kShownTileWork = 12ll << 20;

// The work of the stroke on a layer of that size; fills says whether its polygon changes
// pixels of that layer (a reveal on the mask, an erase on the drawing); tileWork is what each
// tile of the layer the stroke changes costs besides its pixels (0 for a layer not shown).
// A stroke whose pixels cost no more than `largest` costs at most that much.
int64_t StrokeWork(const ImageStroke& stroke, int width, int height, bool fills, int64_t tileWork, int64_t largest);
