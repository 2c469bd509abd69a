#include <cstdio>

int main()
{
    std::fputs("pdefedit: the printer setup screens are not built yet\n", stderr);
    return 1;
}
