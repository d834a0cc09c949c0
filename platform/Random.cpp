// The program-wide random source.
#include "platform/Random.h"

namespace qv
{
CRandom& Random()
{
    static CRandom source;
    return source;
}
} // namespace qv
