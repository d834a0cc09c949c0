// The pointer layer of an image control as the pointer container sees it: the control that
// shows a container registers here and hears of every pointer removed. The image control
// derives from it and does the drawing and the mouse work.
#pragma once

class CPointerContainer;
class CPointerInstance;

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

private:
    CPointerContainer* m_container = nullptr;
};
