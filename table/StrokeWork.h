// What painting a stroke costs the host, worked out from its points before any pixel is
// touched, in pixel writes: the steps of its ink segments and outline edges inside the layer,
// the crossings of its polygon's rows and the pixels its fill can cover, and for every point
// what setting up its segment or edge costs. A player's strokes are held to a budget of this
// work per second.
#pragma once

#include "table/ImageStroke.h"

#include <cstdint>

// The work of the stroke on a layer of that size; fills says whether its polygon changes
// pixels of that layer (a reveal on the mask, an erase on the drawing).
int64_t StrokeWork(const ImageStroke& stroke, int width, int height, bool fills);
