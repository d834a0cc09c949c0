// One pointer on a picture.
#include "table/PointerInstance.h"

#include <cmath>

bool CPointerInstance::SetCustomCurves(std::vector<PointerCurve> list)
{
    if (list.size() > kMaxCustomCurves)
        return false;
    for (const PointerCurve& curve : list)
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(curve.x[i]) || !std::isfinite(curve.y[i]))
                return false;
    curves = std::move(list);
    rebuild = 0;
    return true;
}
