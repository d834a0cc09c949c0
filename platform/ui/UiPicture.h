// A picture given as its encoded file bytes (PNG and the other formats the image layer reads).
#pragma once

#include "platform/ui/UiControl.h"

namespace qv::ui
{
class CUiPicture : public CUiControl
{
public:
    CUiPicture(int id, gfx::Rect rect) : CUiControl(id, rect, std::string()) {}
    void Draw(IUiPainter& painter, bool focused) const override;
    // Empty: nothing is drawn.
    void SetPicture(std::string encoded) { m_encoded = std::move(encoded); }
    const std::string& Picture() const { return m_encoded; }

private:
    std::string m_encoded;
};
} // namespace qv::ui
