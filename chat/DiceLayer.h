// The dice pass of the frame: draws the dice the scene lists through a dice renderer on the
// program's device, and gives up and remakes the meshes' device copies around a device reset.
#pragma once

#include "chat/DiceRenderer.h"
#include "render/DXObject.h"

#include <functional>
#include <memory>
#include <vector>

class CDiceLayer : public CDXObject
{
public:
    using DiceList = std::function<std::vector<SDieDraw>()>;

    // Needs the program's device; puts itself in the frame's dice layer. isHost says whether this
    // program is the host (a host-only die's body is drawn only there).
    CDiceLayer(DiceList dice, std::function<bool()> isHost);
    ~CDiceLayer() override;
    CDiceLayer(const CDiceLayer&) = delete;
    CDiceLayer& operator=(const CDiceLayer&) = delete;

    void OnDeviceLost() override;
    void OnDeviceReset() override;

    CDiceRenderer& Renderer() { return *m_renderer; }

private:
    DiceList m_dice;
    std::function<bool()> m_isHost;
    std::unique_ptr<CDiceRenderer> m_renderer;
};
