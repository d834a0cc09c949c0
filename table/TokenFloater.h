// A token picture lying on the desktop, dropped there from a map or the token bag. The
// desktop's list of floating tokens owns them; each holds its prototype, so the picture
// outlives a reload of the ruleset.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "ruleset/TokenPrototype.h"

#include <list>
#include <memory>

class CTokenFloater : public IMouseTarget
{
public:
    // The picture's top-left corner at (x, y).
    CTokenFloater(CTokenPrototype* prototype, int x, int y);

    CTokenPrototype* GetPrototype() const { return m_prototype.Get(); }

private:
    CTokenPrototypeRef m_prototype;
};

// The floating tokens in drawing order.
std::list<std::unique_ptr<CTokenFloater>>& TokenFloaters();
// Deletes every floating token (the user interface is unloaded).
void DeleteTokenFloaters();
