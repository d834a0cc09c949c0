// The anti-aliased ink line of the drawing layer: a 16-bit error accumulator that splits
// each step's ink between two pixels, the same integer arithmetic on every side of a session.
#pragma once

class CBitmap;

// Adds one segment's ink to a layer (not locked by the caller). Only pixels inside both the
// layer and the segment's rectangle (from the lesser to the greater coordinate, inclusive)
// receive ink; strength is 255 at full strength. False when no pixel changed.
bool DrawInkSegment(CBitmap& layer, int x0, int y0, int x1, int y1, int strength);
// The ink one step adds to a pixel of that alpha: alpha + ((255 - coverage) * strength) / 256,
// at most 255.
int AddInkTo(int alpha, int coverage, int strength);
