// The token layer of an image control as the token container sees it.
#include "table/TokenInterface.h"

#include "table/TokenContainer.h"

CTokenInterface::~CTokenInterface()
{
    SetContainer(nullptr);
}

void CTokenInterface::SetContainer(CTokenContainer* container)
{
    if (container == m_container)
        return;
    if (m_container)
        m_container->DetachLayer(this);
    m_container = container;
    if (m_container)
        m_container->AttachLayer(this);
}

MouseResult CTokenInterface::OnDrop(uint32_t, uint32_t, intptr_t, CDragDropToken*)
{
    return kMouseNotHandled;
}
