// QuorvikUpdater: swaps in a new copy of the updater engine and starts it.
#include <cstdio>

int main()
{
    std::printf("QuorvikUpdater: not built yet.\n");
    return 0;
}
