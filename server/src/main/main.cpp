// Process entry of qorkivdb-server.
#include <cstdio>

int main() {
    std::puts("QorkivDB server");
    return 0;
}
