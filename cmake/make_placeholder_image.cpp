// Writes the placeholder firmware image: a fixed pseudo-random sequence, so that every build
// carries the same bytes and every block has its own sum.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " OUTPUT SIZE\n";
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    std::ofstream out(argv[1], std::ios::binary);
    std::uint32_t state = 0x5649524Cu;
    for (long i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out.put(static_cast<char>(state >> 24));
    }
    return out.good() ? 0 : 1;
}
