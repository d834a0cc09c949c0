// The token layer of an image control as the token container sees it: the control that shows
// a container registers here and hears of every token added. The image control derives from
// it and does the drawing and the mouse work.
#pragma once

#include "desktop/MouseResult.h"

#include <cstdint>

class CDragDropToken;
class CTokenContainer;
class CTokenInstance;

class CTokenInterface
{
public:
    CTokenInterface() = default;
    // Leaves the container it shows.
    virtual ~CTokenInterface();
    CTokenInterface(const CTokenInterface&) = delete;
    CTokenInterface& operator=(const CTokenInterface&) = delete;

    // Shows another container (or none): leaves the old one's layers, joins the new one's.
    void SetContainer(CTokenContainer* container);
    CTokenContainer* GetContainer() const { return m_container; }
    // The container is going away: it forgets the layer without calling back.
    void ContainerGone() { m_container = nullptr; }

    // A token was added to the container (the control's script hears of it).
    virtual void FireOnTokenAdded(CTokenInstance& token) = 0;

    // A drag dropped on the control: token drag data becomes a new token. 1 when taken.
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data);

private:
    CTokenContainer* m_container = nullptr;
};
