// Reads the resources back from the built Varnok.exe, as Windows' own loader and shell do.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr WORD kUsEnglish = 1033;

// Turns a path such as /out/Varnok.exe into Z:\out\Varnok.exe. Bytes are widened one by one, so
// the path has to be ASCII.
std::wstring varnokExePath() {
    // wine's drive Z: is the Unix root.
    std::wstring path = L"Z:";
    for (const char* c = VARNOK_EXE_UNIX_PATH; *c; ++c)
        path += *c == '/' ? L'\\' : wchar_t(*c);
    return path;
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped as data only: none of the program's code runs and its imports are not resolved,
        // yet the resource functions accept the handle.
        module_ = LoadLibraryExW(varnokExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open " << VARNOK_EXE_UNIX_PATH;
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, when there is no module to
        // free.
        if (module_)
            FreeLibrary(module_);
    }

    // Copies the resource out by its stored size, because icons hold zero bytes and nothing ends
    // the data with one. An absent resource gives an empty string, which callers catch by checking
    // the size before they read.
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceExW(module_, type, name, kUsEnglish);
        if (!found)
            return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const auto* bytes = static_cast<const char*>(LockResource(loaded));
        return std::string(bytes, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

// Gives an empty vector when the block is absent or cannot be read. VerQueryValueW returns
// pointers into this buffer, so a caller has to keep it alive while using them.
std::vector<char> versionBlock() {
    const std::wstring path = varnokExePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

TEST_F(ResourcesTest, VersionBlockCarriesTheFixedVersionAndEveryString) {
    std::vector<char> block = versionBlock();
    ASSERT_FALSE(block.empty());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(0, 1)));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(29, 0)));
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(MAKELONG(0, 1)));
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(MAKELONG(29, 0)));
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, so 4 means exactly one pair of language and code page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"Brellix"},
        {L"FileDescription", L"Varnok"},
        {L"FileVersion", L"1.0.0+29"},
        {L"InternalName", L"Varnok"},
        {L"LegalCopyright", L"Copyright (C) 2026 Brellix. All rights reserved."},
        {L"OriginalFilename", L"Varnok.exe"},
        {L"ProductName", L"Varnok"},
        {L"ProductVersion", L"1.0.0+29"},
    };
    for (const auto& [key, expected] : strings) {
        // The table's name is the translation pair written in hex: 0x0409 and 0x04E4 become
        // 040904e4.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << "missing " << std::string(query.begin(), query.end());
        EXPECT_EQ(std::wstring(value), expected) << std::string(query.begin(), query.end());
    }
}

BOOL CALLBACK countLanguages(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Counts once for each language of each name, so one manifest id stored in two languages would
// give 2 and fail the test.
BOOL CALLBACK countManifests(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR count) {
    EnumResourceLanguagesW(module, type, name, countLanguages, count);
    return TRUE;
}

TEST_F(ResourcesTest, OneManifestAskingForTheInvokersRightsAndPerMonitorDpi) {
    int manifests = 0;
    EnumResourceNamesW(module_, RT_MANIFEST, countManifests,
                       reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);

    const std::string text = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(text.empty());
    for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // Counts the bare word, so the one entry must be self-closing: a separate closing tag would
    // make it 2.
    size_t supported = 0;
    for (size_t at = text.find("supportedOS"); at != std::string::npos;
         at = text.find("supportedOS", at + 1))
        ++supported;
    EXPECT_EQ(supported, 1u);
}

#pragma pack(push, 2)
// Packing to 2 bytes makes the structs match the stored layout: 6 bytes here and 14 for an entry.
// With default alignment the DWORD would pad an entry to 16, and every entry after the first would
// be read from the wrong place.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitsPerPixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The cast to uint8_t comes first because char may be signed, and a byte of 0x80 or more would
// then spread ones over the higher bits. Bytes 00 00 01 00 give 256. The caller makes sure that
// four bytes exist from the given position.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

TEST_F(ResourcesTest, IconGroupHoldsSevenPngImagesOfTheSevenSizes) {
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof(header));
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 7);
    // 6 + 7 * 14 = 104 bytes, with nothing left over, so the copies in the loop stay inside the
    // data.
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + 7 * sizeof(IconGroupEntry));

    const uint32_t sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        // A byte cannot hold 256, so the format stores 0 for it.
        EXPECT_EQ(entry.width == 0 ? 256u : entry.width, sizes[i]);
        EXPECT_EQ(entry.bitsPerPixel, 32);
        const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        // The last byte read below is at 25. A PNG starts with 8 signature bytes, then a 4-byte
        // length and the IHDR tag at 12, width at 16, height at 20, bit depth at 24 and colour
        // type at 25.
        ASSERT_GE(image.size(), 26u);
        EXPECT_EQ(image.size(), entry.bytes);
        EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        EXPECT_EQ(image.compare(12, 4, "IHDR"), 0);
        EXPECT_EQ(bigEndian32(image, 16), sizes[i]);
        EXPECT_EQ(bigEndian32(image, 20), sizes[i]);
        // Colour type 6: RGBA at 8 bits a channel.
        EXPECT_EQ(uint8_t(image[24]), 8);
        EXPECT_EQ(uint8_t(image[25]), 6);
    }
}

} // namespace
