#include <cstdio>

int main()
{
    std::fputs("install: the installer is not built yet\n", stderr);
    return 1;
}
