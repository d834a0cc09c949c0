// The registry of frame layers.
#include "render/FrameLayers.h"

CFrameLayers& CFrameLayers::Instance()
{
    static CFrameLayers layers;
    return layers;
}

void CFrameLayers::Clear()
{
    // Empties every layer and query, so layers draw nothing and the tint reads as white.
    for (Layer& layer : m_layers)
        layer = nullptr;
    m_desktopFrame = nullptr;
    m_tint = nullptr;
    m_modalPinned = nullptr;
}
