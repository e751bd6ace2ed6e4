// fuzz-seeds <corpus dir> [<MLS vector dir>]: writes every entry's seeds to <corpus dir>/<name>/,
// and the vector files' structures to <corpus dir>/mls_decoders/ when their folder is given.
// The corpora are made at build time and never committed.

#include "fuzz_entry.h"
#include "vector_structures.h"

#include <fstream>
#include <iostream>

namespace {

void write(const std::filesystem::path& dir, const std::vector<fuzz::SeedBytes>& seeds) {
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
    }
    std::cout << dir.filename().string() << ": " << seeds.size() << " seeds\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: fuzz-seeds <corpus dir> [<MLS vector dir>]\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const fuzz::Entry* entry :
         {&fuzz::mlsDecoders, &fuzz::privateContent, &fuzz::hpkeOpen, &fuzz::argumentDecoder,
          &fuzz::statePlaintext, &fuzz::attachmentBlob, &fuzz::serverJson, &fuzz::serverCbor,
          &fuzz::webvtt, &fuzz::discoverRecords, &fuzz::filterEdits, &fuzz::lutPng,
          &fuzz::backupHeader, &fuzz::backupRecords})
        write(root / entry->name, entry->seeds());
    if (argc == 3 && std::filesystem::is_directory(argv[2])) {
        std::vector<fuzz::SeedBytes> seeds;
        for (const auto& s : fuzz::seedsFromVectorFiles(argv[2]))
            seeds.push_back(fuzz::joined(fuzz::SeedBytes{s.selector}, s.bytes));
        write(root / fuzz::mlsDecoders.name, seeds);
    }
    return 0;
}
