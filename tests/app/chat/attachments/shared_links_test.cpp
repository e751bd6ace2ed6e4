/*
 * Checks which web addresses are found in a piece of text and where each one ends.
 */
#include "chat/attachments/shared_links.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedLinks, TrailingPunctuationIsCutAndEveryAddressIsFound) {
    // Closing brackets and punctuation are cut at the end only, so "a)b" keeps its bracket. A
    // quote ends an address, and the scheme may be upper case.
    const std::pair<const char*, QStringList> cases[] = {
        {"see (https://a.example/x).", {"https://a.example/x"}},
        {"two: http://a.example and HTTPS://B.example/p?q=1!",
         {"http://a.example", "HTTPS://B.example/p?q=1"}},
        {"<http://a.example/\"q\">", {"http://a.example/"}},
        {"list [http://a.example/y];", {"http://a.example/y"}},
        {"no links: ftp://a.example www.example.com http:/x", {}},
        {"inner ) stays http://a.example/a)b", {"http://a.example/a)b"}},
    };
    for (const auto& [text, links] : cases)
        EXPECT_EQ(findLinks(text), links) << text;
}

} // namespace
