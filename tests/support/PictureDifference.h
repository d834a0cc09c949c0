// How far a screenshot is from its reference: software rasterisers may differ in edge pixels
// and rounding, so tests bound the count of clearly differing pixels and the mean difference.
#pragma once

#include "platform/gfx/Image.h"

#include <algorithm>
#include <cstdlib>

namespace qvtest
{
struct PictureDifference
{
    int differing = 0;       // pixels whose worst colour channel differs by more than the threshold
    double meanWorst = 0.0;  // the mean over all pixels of the worst channel's difference
};

// Pictures of the same size.
inline PictureDifference ComparePictures(const qv::gfx::Image& shot, const qv::gfx::Image& reference, int threshold)
{
    PictureDifference result;
    long total = 0;
    for (size_t i = 0; i + 3 < shot.bgra.size() && i + 3 < reference.bgra.size(); i += 4)
    {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(shot.bgra[i + c]) - int(reference.bgra[i + c])));
        result.differing += worst > threshold;
        total += worst;
    }
    const int pixels = std::max(1, shot.width * shot.height);
    result.meanWorst = double(total) / pixels;
    return result;
}
} // namespace qvtest
