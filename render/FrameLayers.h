// The layers of a frame, in drawing order, and the registry where the subsystems that draw
// them put their callbacks; a layer without a callback draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class CGraphics;
class CBitmapFrame;

enum class FrameLayer
{
    HotKeyBar, // not in local mode
    Desktop,   // the desktop area and its panels
    FloatingTokens,
    Windows, // the window stack, bottom to top
    DieBox,  // the chat die box tracker
    ModifierBox, // beside the dice tray, shown and hidden with it
    Dice,    // the 3D dice, with depth testing; not while a modal window is pinned
    Tooltip,
    DragImage,
    RadialMenu,
    Count,
};

class CFrameLayers
{
public:
    using Layer = std::function<void(CGraphics&)>;

    static CFrameLayers& Instance();

    void Set(FrameLayer layer, Layer callback) { m_layers[static_cast<size_t>(layer)] = std::move(callback); }
    const Layer& Get(FrameLayer layer) const { return m_layers[static_cast<size_t>(layer)]; }

    // The frame drawn over the whole client area first (the ruleset's `desktopframe`),
    // set when the ruleset is loaded and cleared when it is unloaded; null: none.
    void SetDesktopFrame(const CBitmapFrame* frame) { m_desktopFrame = frame; }
    const CBitmapFrame* DesktopFrame() const { return m_desktopFrame; }
    // The desktop lighting tint (0xAARRGGBB); white when nothing provides one.
    void SetDesktopTint(std::function<uint32_t()> tint) { m_tint = std::move(tint); }
    uint32_t DesktopTint() const { return m_tint ? m_tint() : 0xFFFFFFFFu; }
    // Whether a modal window is pinned (the dice are then left out).
    void SetModalPinned(std::function<bool()> pinned) { m_modalPinned = std::move(pinned); }
    bool ModalPinned() const { return m_modalPinned && m_modalPinned(); }

    // Empties the registry (between tests, and at shutdown).
    void Clear();

private:
    std::array<Layer, static_cast<size_t>(FrameLayer::Count)> m_layers;
    const CBitmapFrame* m_desktopFrame = nullptr;
    std::function<uint32_t()> m_tint;
    std::function<bool()> m_modalPinned;
};
