// The desktop lighting's fade and its message.
#include "desktop/DesktopLighting.h"

#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/Clock.h"
#include "render/DXCore.h"

void CDesktopLighting::SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    // Only the host sends, and before storing; players take the colours through Receive.
    if (NetIsHost())
        NetSender()->SendToAll(MakeMessage(c0, c1, c2, c3));
    m_colours = {c0, c1, c2, c3};
    m_lastUpdate = qv::NowMs();
    // The fade runs kFadeMs from now, so a new call restarts it from whatever the tint is at that
    // moment.
    m_fadeEnd = m_lastUpdate + kFadeMs;
}

void CDesktopLighting::Update()
{
    // Nothing to do once a step has reached the fade's end, or before any SetColours, since both
    // times start at zero.
    if (m_lastUpdate >= m_fadeEnd)
        return;
    const uint64_t now = qv::NowMs();
    const int64_t elapsed = int64_t(now - m_lastUpdate);
    // Each step covers the share elapsed/span of what is left, which keeps the fade linear: from 0
    // toward 255, 1000 ms of 3000 give 85, the next 1000 of the remaining 2000 give 170.
    const int64_t span = int64_t(m_fadeEnd - m_lastUpdate);
    m_lastUpdate = now;
    const uint32_t target = m_colours[1];
    if (now < m_fadeEnd)
    {
        // The alpha stays opaque while fading; only the last step takes the target's own alpha.
        uint32_t tint = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
        {
            const int64_t t = (m_tint >> shift) & 0xFF;
            const int64_t g = (target >> shift) & 0xFF;
            tint |= uint32_t((t + (g - t) * elapsed / span) & 0xFF) << shift;
        }
        m_tint = tint;
    }
    else
        m_tint = target;
    CDXCore::Instance().Invalidate(nullptr);
}

void CDesktopLighting::Reset()
{
    *this = CDesktopLighting();
}

CNetMessage CDesktopLighting::MakeMessage(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    CNetMessage message("CLRPR");
    for (uint32_t colour : {c0, c1, c2, c3})
        message.WriteInt(int32_t(colour));
    return message;
}

bool CDesktopLighting::Receive(CNetMessage& message)
{
    if (message.Remaining() < kPayloadSize)
        return false;
    uint32_t c[4];
    for (uint32_t& colour : c)
        colour = uint32_t(message.ReadInt());
    SetColours(c[0], c[1], c[2], c[3]);
    return true;
}

CDesktopLighting& DesktopLighting()
{
    static CDesktopLighting lighting;
    return lighting;
}

void SetLightingColour(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    DesktopLighting().SetColours(c0, c1, c2, c3);
}

void UpdateLighting()
{
    DesktopLighting().Update();
}

uint32_t DesktopTint()
{
    return DesktopLighting().Tint();
}
