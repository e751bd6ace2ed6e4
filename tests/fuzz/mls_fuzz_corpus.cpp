// mls-fuzz-corpus <vector dir> <corpus dir>: writes one seed file per structure found in the
// vector files, so the corpus is made at run time and never committed.

#include "vector_structures.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mls-fuzz-corpus <vector dir> <corpus dir>\n";
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    const auto seeds = fuzz::seedsFromVectorFiles(argv[1]);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::filesystem::path(argv[2]) / ("seed-" + std::to_string(i)),
                          std::ios::binary);
        out.put(static_cast<char>(seeds[i].selector));
        out.write(reinterpret_cast<const char*>(seeds[i].bytes.data()),
                  static_cast<std::streamsize>(seeds[i].bytes.size()));
    }
    std::cout << seeds.size() << " seeds written\n";
    return 0;
}
