// Whether the program is on its way out.
#include "net/ApplicationClosing.h"

bool ApplicationClosing = false;
