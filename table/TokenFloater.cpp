// A token picture lying on the desktop.
#include "table/TokenFloater.h"

#include "render/Bitmap.h"

CTokenFloater::CTokenFloater(CTokenPrototype* prototype, int x, int y) : m_prototype(prototype)
{
    const CBitmap* picture = prototype ? prototype->GetBitmap() : nullptr;
    rect = RECT{x, y, x + (picture ? picture->GetWidth() : 0), y + (picture ? picture->GetHeight() : 0)};
}

std::list<std::unique_ptr<CTokenFloater>>& TokenFloaters()
{
    static std::list<std::unique_ptr<CTokenFloater>> floaters;
    return floaters;
}

void DeleteTokenFloaters()
{
    std::list<std::unique_ptr<CTokenFloater>> gone = std::move(TokenFloaters());
    TokenFloaters().clear();
}
