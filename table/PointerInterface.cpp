// The pointer layer of an image control as the pointer container sees it.
#include "table/PointerInterface.h"

#include "desktop/RadialMenu.h"
#include "table/PointerContainer.h"

CPointerInterface::~CPointerInterface()
{
    SetPointerContainer(nullptr);
}

void CPointerInterface::SetPointerContainer(CPointerContainer* container)
{
    if (container == m_container)
        return;
    if (m_container)
        m_container->RemoveInterface(this);
    m_container = container;
    if (m_container)
        m_container->AddInterface(this);
}

MouseResult CPointerInterface::OnPointerButtonDown(uint32_t, uint32_t, intptr_t)
{
    return kMouseNotHandled;
}

MouseResult CPointerInterface::OnPointerDrag(uint32_t, uint32_t, intptr_t, intptr_t)
{
    return kMouseNotHandled;
}

std::unique_ptr<CRadialMenu> CPointerInterface::BuildPointerMenu(bool)
{
    return nullptr;
}

bool CPointerInterface::OnPointerMenuCommand(int)
{
    return false;
}

void CPointerInterface::UpdateHoverPointer(int, int) {}
