// The picture control.
#include "platform/ui/UiPicture.h"

#include "platform/ui/UiPainter.h"

namespace qv::ui
{
void CUiPicture::Draw(IUiPainter& painter, bool) const
{
    if (!m_encoded.empty())
        painter.DrawEncoded(m_encoded, Rect());
}
} // namespace qv::ui
