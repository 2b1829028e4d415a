// Writes the placeholder firmware image.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "image/placeholder_image.h"

// Exits with 2 for a wrong argument count and 1 for failed output.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " OUTPUT SIZE\n";
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    std::ofstream out(argv[1], std::ios::binary);
    virlok::PlaceholderSequence sequence;
    for (long i = 0; i < size; ++i) {
        out.put(static_cast<char>(sequence.next()));
    }
    // Stream errors stick, so a failed open or put still shows here.
    return out.good() ? 0 : 1;
}
