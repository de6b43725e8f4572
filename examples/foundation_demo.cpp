#include <cstdio>
int main() { std::puts("foundation demo"); return 0; }
