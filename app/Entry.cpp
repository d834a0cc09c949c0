// The program's entry routine.
#include "app/Entry.h"

#include "app/UpdaterHandOver.h"
#include "platform/Paths.h"

#include <cstdio>

int QuorvikMain(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if (HandOverToUpdater(qv::InstallFolder()))
        return 0;
    std::printf("Quorvik: the program's window is not built yet; run the tests with scripts/test.\n");
    return 0;
}
