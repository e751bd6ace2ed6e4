/*
 * Checks the ordered byte-key store and the layout of the keys placed in it. The two belong
 * together: a group is forgotten by erasing a key prefix, which works only because the layout
 * keeps one group's prefix from matching another's keys.
 */
#include "api/mls/key_store.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace qmtest;
using qm::Bytes;
namespace sk = qm::store_key;

std::vector<Bytes> keysOf(const qm::KeyStore& store) {
    std::vector<Bytes> keys;
    store.read([&](const auto& entries) {
        for (const auto& [k, v] : entries)
            keys.push_back(k);
    });
    return keys;
}

TEST(KeyStore, WalksKeysInBytewiseOrderWithPrefixesFirst) {
    qm::KeyStore store;
    for (const Bytes& k : {Bytes{0xFF}, Bytes{0x01, 0x00}, Bytes{0x01}, Bytes{0x80}, Bytes{}})
        store.put(k, {1});
    // Bytes compare as unsigned, so 0x80 follows 0x01, and a key comes before its own extensions.
    EXPECT_EQ(keysOf(store), (std::vector<Bytes>{{}, {0x01}, {0x01, 0x00}, {0x80}, {0xFF}}));
    store.put({0x80}, {2});
    EXPECT_EQ(store.get(Bytes{0x80}), (Bytes{2}));
    EXPECT_EQ(store.size(), 5u);
}

TEST(KeyStore, ForgettingAGroupNeverTouchesAnIdThatExtendsIt) {
    qm::KeyStore store;
    for (const char* id : {"ab", "abc", "a"})
        for (char part : {'1', '2', '3'})
            store.put(sk::group(id, part), {1, uint8_t(part)});
    store.put(sk::signer(Bytes(32, 5)), {1});
    // The id's length precedes the id, 0 0 0 2 for "ab" and 0 0 0 3 for "abc", so the prefix of
    // one cannot match the other.
    store.erasePrefix(sk::groupPrefix("ab"));
    // Nine group entries and one signer were stored, and three were erased.
    EXPECT_EQ(store.size(), 7u);
    for (char part : {'1', '2', '3'}) {
        EXPECT_FALSE(store.get(sk::group("ab", part))) << part;
        EXPECT_TRUE(store.get(sk::group("abc", part))) << part;
        EXPECT_TRUE(store.get(sk::group("a", part))) << part;
    }
    store.erase(sk::signer(Bytes(32, 5)));
    EXPECT_EQ(store.size(), 6u);
}

TEST(KeyStore, EntryKeysHaveTheirFixedLayout) {
    EXPECT_EQ(sk::signer(Bytes{9, 9}), (Bytes{'S', 0x08, 0x07, 9, 9}));
    EXPECT_EQ(sk::keyPackage(Bytes{7}), (Bytes{'K', 7}));
    EXPECT_EQ(sk::group("g1", '2'), (Bytes{'G', 0, 0, 0, 2, 'g', '1', '2'}));
    EXPECT_EQ(sk::groupPrefix(""), (Bytes{'G', 0, 0, 0, 0}));
}

} // namespace
