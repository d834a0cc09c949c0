// Quorvik's entry point.
#include "app/Entry.h"

int main(int argc, char** argv) { return EndQuorvik(QuorvikMain(argc, argv)); }
