// The tablet in use.
#include "platform/Tablet.h"

namespace qv
{
namespace
{
CNullTablet nullTablet;
ITablet* current = &nullTablet;
} // namespace

ITablet& Tablet()
{
    return *current;
}

void SetTablet(ITablet* tablet)
{
    current = tablet ? tablet : &nullTablet;
}
} // namespace qv
