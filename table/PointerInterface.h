// The pointer layer of an image control as the pointer container sees it: the control that
// shows a container registers here and hears of every pointer removed. The image control
// derives from it and does the drawing and the mouse work.
#pragma once

#include "desktop/MouseResult.h"

#include <cstdint>
#include <memory>

class CPointerContainer;
class CPointerInstance;
class CRadialMenu;

class CPointerInterface
{
public:
    CPointerInterface() = default;
    // Leaves the container it shows.
    virtual ~CPointerInterface();
    CPointerInterface(const CPointerInterface&) = delete;
    CPointerInterface& operator=(const CPointerInterface&) = delete;

    // Shows another container (or none).
    void SetPointerContainer(CPointerContainer* container);
    CPointerContainer* GetPointerContainer() const { return m_container; }
    void ContainerGone() { m_container = nullptr; }

    // The pointer is about to be deleted: the layer lets go of it (a drag on it ends).
    virtual void OnPointerRemoved(CPointerInstance& pointer) = 0;

    // The layer's mouse work; the image control calls these from its own handlers.
    // 1 when the layer took the event.
    virtual MouseResult OnPointerButtonDown(uint32_t message, uint32_t keys, intptr_t point);
    virtual MouseResult OnPointerDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current);
    // The "Pointers" sub-menu, or null when the layer offers none.
    virtual std::unique_ptr<CRadialMenu> BuildPointerMenu(bool editing);
    // True when the command was one of the layer's.
    virtual bool OnPointerMenuCommand(int command);
    // The pointer nearest the picture point becomes the hovered one.
    virtual void UpdateHoverPointer(int x, int y);

private:
    CPointerContainer* m_container = nullptr;
};
