#include <cstdio>

int main() {
    std::fputs("usage: kaltrix-cli tables | columns TABLE\n", stderr);
    return 2;
}
