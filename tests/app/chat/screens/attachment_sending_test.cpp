#include "api/api_error.h"
#include "chat/attachment_sending.h"
#include "l10n/chat/chat_l10n.h"
#include "media/http_media_api.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(MimeFor, ReadsTheTableByExtensionAndFallsBackToOctetStream) {
    const std::vector<std::pair<QString, QString>> cases{
        {"a.jpg", "image/jpeg"},
        {"B.JPEG", "image/jpeg"},
        {"c.png", "image/png"},
        {"d.gif", "image/gif"},
        {"e.webp", "image/webp"},
        {"f.heic", "image/heic"},
        {"report.pdf", "application/pdf"},
        {"g.mp4", "video/mp4"},
        {"h.mov", "video/quicktime"},
        {"voice.m4a", "audio/mp4"},
        {"i.aac", "audio/aac"},
        {"j.mp3", "audio/mpeg"},
        {"notes.txt", "text/plain"},
        {"photo.bmp", "application/octet-stream"},
        {"clip.webm", "application/octet-stream"},
        {"clip.m4v", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"}};
    for (const auto& [name, mime] : cases)
        EXPECT_EQ(mimeFor(name), mime) << name.toStdString();
}

TEST(SendProgress, IsAWholePercentageAndFullForAnEmptyTotal) {
    const std::vector<std::tuple<int64_t, int64_t, int>> cases{
        {0, 200, 0},     {100, 200, 50}, {199, 200, 99},
        {200, 200, 100}, {0, 0, 100},    {5368709120, 5368709120, 100}};
    for (const auto& [sent, total, percent] : cases)
        EXPECT_EQ(sendProgressPercent(sent, total), percent) << sent << "/" << total;
}

TEST(SendFailureText, NamesEachKnownFailureAndOneLineForTheRest) {
    const ChatL10n& texts = L10nContext::chatL10n(BuildContext{});
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(TooLargeError(104857600)),
         "That file is too large. You can send up to 100 MB."},
        {std::make_exception_ptr(ApiError(429, "retry_later")),
         "You've sent a lot today. Try again later."},
        {std::make_exception_ptr(ApiError(413, "too_large")), "That file is too large to send."},
        {std::make_exception_ptr(ApiError::network()), texts.errorOffline()},
        {std::make_exception_ptr(ApiError(500, "internal")), "Couldn't send the file. Try again."},
        {std::make_exception_ptr(std::runtime_error("disk")),
         "Couldn't send the file. Try again."}};
    for (const auto& [error, text] : cases)
        EXPECT_EQ(sendFailureText(error, texts), text);
}

} // namespace
