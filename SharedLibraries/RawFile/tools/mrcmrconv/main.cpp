#include <cstdio>

int main()
{
    std::fputs("E999", stdout);
    return 0;
}
