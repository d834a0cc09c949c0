// Progress bars.
#include "platform/ui/UiProgress.h"

#include "platform/ui/UiSkin.h"

#include <algorithm>

namespace qv::ui
{
int CUiProgress::FilledLength(uint64_t done, uint64_t total, int width)
{
    if (total == 0 || width < 4)
        return 0;
    // Large byte counts are scaled down first so that the product cannot overflow.
    if (total > 1000000)
    {
        done >>= 10;
        total >>= 10;
    }
    done = std::min(done, total);
    return static_cast<int>(done * static_cast<uint64_t>(width - 4) / total) + 2;
}

void CUiProgress::Draw(IUiPainter& painter, bool) const
{
    const gfx::Rect& r = Rect();
    int filled = FilledLength(m_done, m_total, r.Width());
    gfx::Rect bar{r.left, r.top, r.right, r.top + 16};
    painter.FillRect(bar, 0xFF3A2A1E);
    painter.FillRect(gfx::Rect{r.left, r.top, r.left + filled, r.top + 16}, 0xFFD8A040);
    painter.FrameRect(bar, 0xFF120F0D);
}
} // namespace qv::ui
