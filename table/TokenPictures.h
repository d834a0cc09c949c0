// The pictures drawn for a token besides its own: the picture turned to an orientation, and the
// disc beneath it and the target ring around it. Each is made once per prototype (and per
// orientation, and per set of ring colours) and shared by every token that shows it, for as
// long as one does: a large token picture is not copied for every token on the map.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CBitmap;
class CTokenPrototype;

namespace tokenpictures
{
// The prototype's picture turned by orientation steps of 45 degrees; none when it cannot be made.
std::shared_ptr<const CBitmap> Rotated(CTokenPrototype& prototype, int orientation);

// The disc and the white ring around the prototype's picture, centred on (centre, centre).
struct Rings
{
    std::shared_ptr<const CBitmap> disc;
    std::shared_ptr<const CBitmap> ring;
    int centre = 0;
};
std::shared_ptr<const Rings> RingsOf(CTokenPrototype& prototype);
// The ring split into one sector per colour (0x00BBGGRR), in the order given.
std::shared_ptr<const CBitmap> ColouredRing(CTokenPrototype& prototype, const std::vector<uint32_t>& colours);

// How many pictures are alive now (for tests).
size_t LiveCount();
} // namespace tokenpictures
