// A progress bar: the filled part of done out of total.
#pragma once

#include "platform/ui/UiControl.h"

#include <cstdint>

namespace qv::ui
{
class CUiProgress : public CUiControl
{
public:
    CUiProgress(int id, gfx::Rect rect) : CUiControl(id, rect, std::string()) {}
    void Draw(IUiPainter& painter, bool focused) const override;
    void SetProgress(uint64_t done, uint64_t total)
    {
        m_done = done;
        m_total = total;
    }
    // Filled pixels of a bar width wide: 0 with no total, 2 at the start, width - 2 when done.
    static int FilledLength(uint64_t done, uint64_t total, int width);

private:
    uint64_t m_done = 0, m_total = 0;
};
} // namespace qv::ui
