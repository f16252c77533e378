// Stand-in for the player's programs in test bundles.
#include <cstdio>

int main() {
    std::puts("ZELVO Stream Player (programa de teste)");
    return 0;
}
