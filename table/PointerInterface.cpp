// The pointer layer of an image control as the pointer container sees it.
#include "table/PointerInterface.h"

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
