// A program for the quoting tests: it prints each argument the C runtime's
// parser gave main(), one per line between brackets.

#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        std::printf("[%s]\n", argv[i]);
    return 0;
}
