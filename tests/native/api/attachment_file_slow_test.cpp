/*
 * Seals a file of exactly the 4 GiB limit and opens it again, at real size.
 */
#include "api/attachment_file/attachment_file.h"
#include "api/mls/attachment.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace af = qm::attachment_file;

TEST(AttachmentFileLimit, Sparse4GiBInputSealsAndOpensBack) {
    qmtest::TempDir dir;
    // The input is sparse and takes hardly any disk, but the blob and the output can take about
    // 4.38 and 4.29 GB.
    if (std::filesystem::space(dir.path()).available < 10'000'000'000ull)
        GTEST_SKIP() << "needs 10 GB free in the temporary folder";
    const std::string in = dir.file("in"), blob = dir.file("blob"), out = dir.file("out");
    const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(qm::attachment::kMaxFile)), 0);
    ::close(fd);

    const auto sealed = af::encryptFile(in, blob);
    // Bucket 4,374,301,986 plus 66,747 tags of 16 bytes plus the 5-byte header.
    EXPECT_EQ(sealed.size, 4'375'369'943ull);
    EXPECT_EQ(std::filesystem::file_size(blob), 4'375'369'943ull);
    std::filesystem::remove(in);
    EXPECT_EQ(af::decryptFile(sealed.key.view(), sealed.sha256, blob, out), 4'294'967'296ull);
    EXPECT_EQ(std::filesystem::file_size(out), 4'294'967'296ull);
}

} // namespace
