/*
 * Checks which server addresses are accepted and how a servers.json text is merged with the
 * built-in defaults. A good text replaces the fields it names and leaves the others, while one
 * refused value discards the whole text, so a half-applied mix never results in these cases.
 */
#include "kit/temp_dir.h"
#include "shell/server_config.h"

#include <gtest/gtest.h>

TEST(ServerConfig, AddressesMustBeHttpsOrLoopbackHttp) {
    struct Row {
        const char* address;
        bool ok;
    } rows[] = {
        {"https://id.example.org", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:9000", true},
        {"http://[::1]:9000", true},
        {"http://example.org", false},
        {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"https://user:pw@id.example.org", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(acceptableServerAddress(row.address), row.ok) << row.address;
}

TEST(ServerConfig, FileOverridesDefaultsAndARefusedAddressKeepsThemAll) {
    const ServerConfig defaults;
    EXPECT_TRUE(defaults.identity.endsWith(".invalid"));
    const auto good = ServerConfig::fromText(
        R"({"v":1,"identity":"http://127.0.0.1:5000/","messaging":"http://127.0.0.1:5000"})");
    // The trailing slash is dropped, so both fields end up equal although they were written
    // differently.
    EXPECT_EQ(good.identity, "http://127.0.0.1:5000");
    EXPECT_EQ(good.messaging, "http://127.0.0.1:5000");
    EXPECT_EQ(good.media, defaults.media);
    struct Row {
        const char* what;
        const char* text;
    } bad[] = {
        {"remote http", R"({"v":1,"identity":"http://example.org"})"},
        {"not a string", R"({"v":1,"identity":5})"},
        {"other version", R"({"v":2,"identity":"https://a.example"})"},
        {"not JSON", "{"},
    };
    for (const auto& row : bad)
        EXPECT_EQ(ServerConfig::fromText(row.text), defaults) << row.what;
}

TEST(ServerConfig, AbsentFileGivesTheDefaults) {
    kit::TempDir dir;
    EXPECT_EQ(ServerConfig::load(dir.path()), ServerConfig());
    dir.write("servers.json", R"({"v":1,"web":"https://web.example"})");
    EXPECT_EQ(ServerConfig::load(dir.path()).web, "https://web.example");
}

TEST(ServerConfig, ThePushServiceIsOptionalAndASocketAddress) {
    EXPECT_TRUE(ServerConfig().push.isEmpty()); // no wake-ups without one
    struct Row {
        const char* push;
        const char* kept; // empty: the defaults, push address and all
    } rows[] = {
        {"ws://127.0.0.1:5000/", "ws://127.0.0.1:5000"},
        {"wss://push.example.org", "wss://push.example.org"},
        {"https://push.example.org", "https://push.example.org"},
        {"ws://push.example.org", ""},
        {"http://push.example.org", ""},
        {"ftp://127.0.0.1", ""},
    };
    for (const Row& row : rows) {
        // The identity is valid in every row, so comparing with the defaults shows that a refused
        // push address undoes it too.
        const ServerConfig config = ServerConfig::fromText(
            QByteArray(R"({"v":1,"identity":"http://127.0.0.1:5000","push":")") + row.push + "\"}");
        EXPECT_EQ(config.push, QString::fromLatin1(row.kept)) << row.push;
        if (!*row.kept) {
            EXPECT_EQ(config, ServerConfig()) << row.push;
        }
    }
}
