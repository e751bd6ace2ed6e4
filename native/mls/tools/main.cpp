// mls-vectors <kind> <file>: checks every case of a vector file and prints one line per failed
// case and a summary. Exit 0 when nothing failed, 1 when a case failed, 2 on a usage error.

#include "mls/tools/check_support.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

int usage() {
    std::cerr << "usage: mls-vectors <kind|auto> <file> | mls-vectors --kinds\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace mls::vectors;
    if (argc == 2 && std::string_view(argv[1]) == "--kinds") {
        for (const auto& k : kinds()) {
            std::cout << k.name;
            for (const auto& alias : k.aliases)
                std::cout << " (alias " << alias << ")";
            std::cout << "\n";
        }
        return 0;
    }
    if (argc != 3)
        return usage();
    // The view points into argv, which lives as long as the program, so nothing needs copying.
    const std::string_view kindName = argv[1];
    const Kind* kind = nullptr;
    if (kindName != "auto") {
        kind = findKind(kindName);
        if (!kind) {
            std::cerr << "mls-vectors: unknown kind '" << kindName << "'\n";
            return 2;
        }
    }
    // Opening can fail for a missing or unreadable file; that is reported apart from bad JSON,
    // though both exit with 2.
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "mls-vectors: cannot read " << argv[2] << "\n";
        return 2;
    }
    Json cases;
    // The parser throws on malformed text, and its exception derives from std::exception, so it
    // becomes a usage error here.
    try {
        cases = Json::parse(in);
    } catch (const std::exception&) {
        std::cerr << "mls-vectors: " << argv[2] << " is not JSON\n";
        return 2;
    }
    if (!cases.is_array()) {
        std::cerr << "mls-vectors: " << argv[2] << " does not hold a JSON array\n";
        return 2;
    }
    // Under auto, the first case alone decides the kind for the whole file. An empty array has no
    // first case, so kind stays null, runFile is skipped and the summary is that of a default
    // result.
    if (!kind && !cases.empty()) {
        kind = detectKind(cases[0]);
        if (!kind) {
            std::cerr << "mls-vectors: cannot recognise the format of " << argv[2] << "\n";
            return 2;
        }
    }
    FileResult result;
    if (kind)
        result = runFile(*kind, cases);
    // Failed cases and the summary go to standard output, while usage and input errors go to
    // standard error.
    for (const auto& [index, reason] : result.failures)
        std::cout << "case " << index << ": " << reason << "\n";
    std::cout << result.summary() << "\n";
    return result.failed == 0 ? 0 : 1;
}
