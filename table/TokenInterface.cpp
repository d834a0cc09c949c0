// The token layer of an image control: hit testing, snapping, path labels and drops.
#include "table/TokenInterface.h"

#include "desktop/DragDropToken.h"
#include "desktop/MouseTarget.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "script/ScriptBase.h"
#include "table/TableRights.h"
#include "table/TokenContainer.h"
#include "table/TokenEventScope.h"
#include "table/TokenInstance.h"

#include <cmath>
#include <lua.hpp>

CTokenInterface::~CTokenInterface()
{
    // Leaving through SetContainer clears the layer and parent of every token this layer claimed
    // in FindTokenAt, so no token keeps a pointer to a control that is being destroyed.
    SetContainer(nullptr);
}

void CTokenInterface::SetContainer(CTokenContainer* container)
{
    // Passing the current container again returns at once, so its tokens keep their drags.
    if (container == m_container)
        return;
    if (m_container)
    {
        // Its tokens must not lead the mouse back to a control that is going.
        for (const auto& token : m_container->Tokens())
            if (token->GetLayer() == this)
            {
                // The drag is cancelled while the token still has its layer and parent, before
                // both are cleared.
                token->CancelDrag();
                token->SetLayer(nullptr);
                token->parent = nullptr;
            }
        // The container is left only after its tokens have let go of this layer.
        m_container->DetachLayer(this);
    }
    m_container = container;
    if (m_container)
        m_container->AttachLayer(this);
}

POINT CTokenInterface::ToPicture(POINT screen) const
{
    const double zoom = LayerZoom();
    const POINT origin = LayerOrigin();
    // The negated test also catches a NaN zoom, and it guards the divisions below.
    if (!(zoom > 0))
        return POINT{0, 0};
    // Example: screen (300,200), origin (100,50) and zoom 2 give picture (100,75); the cast
    // truncates toward zero.
    return POINT{static_cast<int>((screen.x - origin.x) / zoom), static_cast<int>((screen.y - origin.y) / zoom)};
}

float CTokenInterface::TokenScale(const CTokenInstance& token) const
{
    const float zoom = static_cast<float>(LayerZoom());
    // Under the scale lock a token keeps its size against the picture.
    const bool locked = m_container && m_container->GetScaleLock() && m_container->GetLockedScale() > 0;
    // Example: token scale 0.5, zoom 3 and locked scale 1.5 give 0.5 × 2 = 1.0; with no lock, or a
    // locked scale of 0 or less, only the token's own scale counts.
    return token.GetTokenScale() * (locked ? zoom / m_container->GetLockedScale() : 1.0f);
}

CTokenInstance* CTokenInterface::FindTokenAt(POINT screen)
{
    if (!m_container)
        return nullptr;
    const double zoom = LayerZoom();
    if (!(zoom > 0))
        return nullptr;
    const POINT at = ToPicture(screen);
    // The host hits hidden tokens too; other programs skip them.
    const bool host = ActsAsHost();
    // Later tokens are drawn over earlier ones: the one the user sees on top is found.
    const auto& tokens = m_container->Tokens();
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
    {
        const auto& token = *it;
        const CBitmap* picture = token->GetPrototype() ? token->GetPrototype()->GetBitmap() : nullptr;
        if (!picture || token->IsDeleted() || (!token->IsVisible() && !host))
            continue;
        const float f = TokenScale(*token);
        // Half the drawn size in picture units: width 64 at scale 1.5 is 96 pixels, halved to 48,
        // over zoom 2 gives 24; the int cast drops fractions before halving.
        const double halfWidth = static_cast<int>(picture->GetWidth() * f) / 2 / zoom;
        const double halfHeight = static_cast<int>(picture->GetHeight() * f) / 2 / zoom;
        const TokenPoint place = token->GetPosition();
        // The box is centred on the token's position and includes its edges.
        bool hit = std::fabs(double(at.x) - place.x) <= halfWidth && std::fabs(double(at.y) - place.y) <= halfHeight;
        if (!hit && !token->GetPendingMove().empty())
        {
            // The end of a proposed path is a handle: a drag there extends the path.
            const TokenPoint end = token->PendingEnd();
            // Five screen pixels in picture units: zoom 2 gives a margin of 2, and any zoom above
            // 5 gives 0, so only the exact end point hits.
            const int margin = static_cast<int>(5 / zoom);
            hit = std::abs(at.x - end.x) <= margin && std::abs(at.y - end.y) <= margin;
            // The grab flag is set or cleared on each token examined; tokens after the one
            // returned keep their old flag.
            token->SetEndHandleGrabbed(hit);
        }
        else
            token->SetEndHandleGrabbed(false);
        if (hit)
        {
            // The token found is bound to this layer and control; SetContainer undoes both
            // bindings.
            token->SetLayer(this);
            token->parent = &LayerTarget();
            return token.get();
        }
    }
    return nullptr;
}

TokenPoint CTokenInterface::SnapTokenPosition(CTokenInstance* token, int x, int y, bool pending)
{
    TokenPoint asked{x, y};
    // With pending, x and y are not sent: the script is asked about the path's end.
    if (pending && token)
        asked = token->PendingEnd();
    std::optional<TokenPoint> answer;
    CScriptBase* script = LayerScript();
    // With no script there is no snapping, and the point comes back unchanged.
    if (!script)
        return TokenPoint{x, y};
    // The handler may delete the token: it is kept until the scope ends.
    CTokenEventScope scope;
    script->CallScriptHandler(
        "onTokenSnap", 2,
        [&](lua_State* L)
        {
            // A new token is not made yet, so the handler gets nil as its first argument.
            if (token)
                token->PushScriptObject();
            else
                lua_pushnil(L);
            lua_pushinteger(L, asked.x);
            lua_pushinteger(L, asked.y);
            return 3;
        },
        [&](lua_State* L)
        {
            // Only places a token can stand at count as an answer.
            if (lua_type(L, -2) != LUA_TNUMBER || lua_type(L, -1) != LUA_TNUMBER)
                return;
            const double ax = lua_tonumber(L, -2), ay = lua_tonumber(L, -1);
            if (CTokenInstance::IsSaneCoordinate(ax) && CTokenInstance::IsSaneCoordinate(ay))
                answer = TokenPoint{static_cast<int32_t>(ax), static_cast<int32_t>(ay)};
        });
    if (!answer)
        return TokenPoint{x, y};
    // The handler may have deleted the token, so its state is changed only if it still stands.
    if (token && !token->IsDeleted())
    {
        if (pending)
        {
            if (!token->GetPendingMove().empty())
            {
                const TokenPoint last = token->GetPendingMove().back();
                const TokenPoint end = token->PendingEnd();
                // The last step moves by the gap between the end and the answer. Example: last
                // (10,10), end (40,40), answer (45,38) give a last step of (15,8).
                token->SetLastPendingStep(last.x + answer->x - end.x, last.y + answer->y - end.y);
            }
        }
        else
            token->SetSnapped(*answer);
    }
    return *answer;
}

std::optional<std::string> CTokenInterface::MeasureVector(CTokenInstance* token)
{
    CScriptBase* script = LayerScript();
    if (!token || token->IsDeleted() || !script)
        return std::nullopt;
    std::optional<std::string> label;
    CTokenEventScope scope;
    script->CallScriptHandler(
        "onMeasureVector", 1,
        [&](lua_State* L)
        {
            token->PushScriptObject();
            const auto& steps = token->GetPendingMove();
            // The steps go to the handler as a Lua array of {x, y} tables, numbered from 1.
            lua_createtable(L, static_cast<int>(steps.size()), 0);
            int index = 0;
            for (const TokenPoint& step : steps)
            {
                lua_createtable(L, 0, 2);
                lua_pushinteger(L, step.x);
                lua_setfield(L, -2, "x");
                lua_pushinteger(L, step.y);
                lua_setfield(L, -2, "y");
                lua_rawseti(L, -2, ++index);
            }
            return 2;
        },
        [&](lua_State* L)
        {
            // A number is turned into text by lua_tolstring, and the length keeps any embedded
            // zero bytes.
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            {
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                label = std::string(text, length);
            }
        });
    return label;
}

CTokenInstance* CTokenInterface::CreateToken(CTokenPrototype* prototype, int x, int y, bool local)
{
    if (!m_container)
    {
        LogConsoleMessage(kNoNodeError, LogRuntime, LogError);
        return nullptr;
    }
    // Rights are checked before snapping, so an onTokenSnap handler is never run for a token that
    // cannot be placed.
    if (!MayPlaceTokensHere(LayerSharable()))
        return nullptr;
    const TokenPoint place = SnapTokenPosition(nullptr, x, y, false);
    // The snap handler may have taken the container away.
    if (!m_container)
        return nullptr;
    return m_container->AddToken(prototype, place.x, place.y, -1, local);
}

MouseResult CTokenInterface::OnDrop(uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
{
    if (!data || !data->SelectType("token"))
        return kMouseNotHandled;
    // With no container this check is skipped, and CreateToken logs kNoNodeError instead.
    if (m_container && !MayChangeTokensHere(*m_container))
        return kMouseHandled;
    CTokenPrototype* prototype = data->GetTokenPrototype();
    // A token moved within a picture is placed by its own release; dropped onto another
    // picture it stays where it is.
    CTokenInstance* dragged = data->GetTokenInstance();
    if (!prototype || (dragged && dragged->IsDragging()))
        return kMouseHandled;
    // The point carries screen coordinates, which are turned into picture coordinates here.
    const POINT at = ToPicture(POINT{qv::PointX(point), qv::PointY(point)});
    if (CTokenInstance* token = CreateToken(prototype, at.x, at.y, false))
        data->SetTokenInstance(token);
    return kMouseHandled;
}
