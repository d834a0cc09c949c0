// A rectangle given against a parent: negative values count from the parent's far edges.
#pragma once

#include "render/RenderTypes.h"

// The result is relative to the parent's top-left corner. Non-negative right and bottom are a
// width and a height; negative ones a distance from the parent's right and bottom edges.
RECT ResolveRelativeRect(const RECT& parent, const RECT& placement);
