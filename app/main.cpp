// Quorvik's entry point.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Quorvik: the program's window and start-up are not built yet; run the tests with scripts/test.\n");
    return 0;
}
