// The fuzz entries under the normal build: every seed, cut short and with single bits flipped
// at deterministic places, must behave; so must every structure of the MLS vector files.

#include "fuzz_entry.h"
#include "fuzz_replay.h"
#include "mls_decoders_entry.h"
#include "support/mls_vectors.h"
#include "vector_structures.h"

#include <gtest/gtest.h>

namespace {

// Runs every mutation of every seed and fails with the first twenty problems.
class Replay {
public:
    explicit Replay(const fuzz::Entry& entry)
        : entry_(entry) {}
    void run(fuzz::Input seed, size_t keep) {
        fuzz::forEachMutation(seed, keep, [&](fuzz::Input input, const std::string& what) {
            if (auto p = entry_.check(input))
                if (++problems_ <= 20)
                    ADD_FAILURE() << entry_.name << ", seed " << seeds_ << ", " << what << ": "
                                  << *p;
        });
        ++seeds_;
    }
    size_t problems() const { return problems_; }

private:
    const fuzz::Entry& entry_;
    size_t seeds_ = 0;
    size_t problems_ = 0;
};

TEST(FuzzReplay, MutatedSeedsOfEveryEntryBehave) {
    // With the number of leading bytes that pick a mode, content type or operation.
    const std::pair<const fuzz::Entry*, size_t> entries[] = {
        {&fuzz::privateContent, 1}, {&fuzz::hpkeOpen, 1},       {&fuzz::argumentDecoder, 1},
        {&fuzz::statePlaintext, 0}, {&fuzz::attachmentBlob, 1}, {&fuzz::serverJson, 0},
        {&fuzz::serverCbor, 0},     {&fuzz::webvtt, 0},         {&fuzz::discoverRecords, 0},
        {&fuzz::filterEdits, 0},    {&fuzz::lutPng, 0},         {&fuzz::backupHeader, 0},
        {&fuzz::backupRecords, 1},
    };
    for (const auto& [entry, keep] : entries) {
        const auto seeds = entry->seeds();
        EXPECT_FALSE(seeds.empty()) << entry->name;
        Replay replay(*entry);
        for (const auto& seed : seeds)
            replay.run(seed, keep);
        EXPECT_EQ(replay.problems(), 0u) << entry->name;
    }
}

TEST(FuzzReplay, MutatedVectorStructuresOnlyEverFailToDecode) {
    const auto dir = testsupport::vectorPath("mls");
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "vector folder not found: " << dir;
    const auto seeds = fuzz::seedsFromVectorFiles(dir);
    ASSERT_FALSE(seeds.empty());
    Replay replay(fuzz::mlsDecoders);
    for (const auto& seed : seeds)
        replay.run(fuzz::joined(fuzz::SeedBytes{seed.selector}, seed.bytes), 1);
    EXPECT_EQ(replay.problems(), 0u);
}

} // namespace
