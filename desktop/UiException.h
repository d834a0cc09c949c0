// The one exception of the input routing: the target being dispatched to went away, so the
// rest of the message is dropped. Raised by the walk, never from a destructor.
#pragma once

class CUiException
{
};
