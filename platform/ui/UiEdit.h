// A single-line edit: typed characters up to a length limit, optionally masked (password)
// or read-only.
#pragma once

#include "platform/ui/UiControl.h"

namespace qv::ui
{
class CUiEdit : public CUiControl
{
public:
    CUiEdit(int id, gfx::Rect rect, size_t limit, bool password = false)
        : CUiControl(id, rect, std::string()), m_limit(limit), m_password(password)
    {
    }
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key) override;
    bool OnChar(unsigned char c) override;
    // Cut to the limit, like typing would be.
    void SetText(const std::string& text) override;
    void SetReadOnly(bool on) { m_readOnly = on; }
    // What the screen shows: a password is never drawn, only one mark per character.
    std::string Shown() const;

private:
    size_t m_limit;
    bool m_password;
    bool m_readOnly = false;
};
} // namespace qv::ui
