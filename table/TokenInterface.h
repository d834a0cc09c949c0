// The token layer of an image control: it binds the control to a picture's token container,
// finds the token under the mouse, turns a dropped token drag into a new token, and asks the
// control's scripts where a token snaps to and how a proposed path is labelled. The image
// control derives from it, supplies its view and does the drawing.
#pragma once

#include "desktop/MouseResult.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <optional>
#include <string>

class CDragDropToken;
class CScriptBase;
class CTokenContainer;
class CTokenInstance;
class CTokenPrototype;
class IMouseTarget;
struct TokenPoint;

class CTokenInterface
{
public:
    static constexpr const char* kNoNodeError = "Token instance creation failed - target control has no database node";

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

    // --- What the control supplies
    // The zoom factor and the screen position of the picture's top-left corner.
    virtual double LayerZoom() const = 0;
    virtual POINT LayerOrigin() const = 0;
    // The control's rectangle on screen.
    virtual RECT LayerScreenRect() const = 0;
    // The control as the parent mouse target of the tokens it finds, and the script object
    // whose handlers snap and label tokens (none: no handlers).
    virtual IMouseTarget& LayerTarget() = 0;
    virtual CScriptBase* LayerScript() = 0;
    // Whether the control's window class is sharable (players may add tokens to it).
    virtual bool LayerSharable() const = 0;
    // The control's window is drawn again.
    virtual void LayerRedraw() = 0;
    // A token was added to the container (the control's script hears of it).
    virtual void FireOnTokenAdded(CTokenInstance& token) = 0;

    // A screen point in picture coordinates.
    POINT ToPicture(POINT screen) const;
    // How large a token is drawn: its own scale, and the zoom against the scale lock.
    float TokenScale(const CTokenInstance& token) const;
    // The token drawn on top (the last in the container's order) whose picture (or the end of
    // whose proposed path) lies under the screen point; it takes the layer and the control as
    // its parent.
    CTokenInstance* FindTokenAt(POINT screen);
    // Where a token (or a new one, nullptr) at the picture point stands, as onTokenSnap
    // answers. With pending, the end of the token's proposed path is asked about and its last
    // step is changed to end at the answer; without, the token's snapped place is set.
    TokenPoint SnapTokenPosition(CTokenInstance* token, int x, int y, bool pending);
    // The label onMeasureVector gives the token's proposed path, or none.
    std::optional<std::string> MeasureVector(CTokenInstance* token);
    // A new token of the prototype at the picture point, snapped, when the program is the host
    // or the window class is sharable; nullptr otherwise (and on a player's program, where the
    // host's answer brings it).
    CTokenInstance* CreateToken(CTokenPrototype* prototype, int x, int y, bool local);

    // A drag dropped on the control: token drag data becomes a new token. 1 when taken.
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data);

private:
    CTokenContainer* m_container = nullptr;
};
