// The dice pass in the frame and the meshes around device resets.
#include "chat/DiceLayer.h"

#include "render/DXCore.h"
#include "render/FrameLayers.h"

CDiceLayer::CDiceLayer(DiceList dice, std::function<bool()> isHost)
    : m_dice(std::move(dice)), m_isHost(std::move(isHost)),
      m_renderer(std::make_unique<CDiceRenderer>(*CDXCore::Instance().Device()))
{
    // The renderer is built after the device exists, so its device copies are made here rather
    // than waiting for a reset.
    m_renderer->RestoreDevice();
    CDXCore::RegisterObject(this);
    // The lambda holds this; an empty isHost counts as not the host.
    CFrameLayers::Instance().Set(FrameLayer::Dice,
                                 [this](CGraphics&) { m_renderer->Render(m_dice(), m_isHost && m_isHost()); });
}

CDiceLayer::~CDiceLayer()
{
    // The layer is emptied before the object goes, so the frame does not call into a destroyed
    // layer.
    CFrameLayers::Instance().Set(FrameLayer::Dice, nullptr);
    CDXCore::UnregisterObject(this);
}

void CDiceLayer::OnDeviceLost()
{
    m_renderer->ReleaseDevice();
}

void CDiceLayer::OnDeviceReset()
{
    m_renderer->RestoreDevice();
}
