/*
 * Checks the link between a coroutine that waits for a save path and a dialog answered by a later
 * call. Calling the chooser puts the request into its asking state, and the task ends once accept
 * or cancel is called. Each answer is queued before the wait, because it has to come from the
 * event loop. The last test ties this to the save handler and real files.
 */
#include "kit/await.h"
#include "kit/temp_dir.h"
#include "media/media_preparation.h"
#include "media/save_dialog_request.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Answers the open dialog on the next turn of the event loop, as a user would.
void answerLater(SaveDialogRequest& request, std::function<void(SaveDialogRequest&)> answer) {
    // The request is the timer's context, so the call is dropped if the request dies first. The
    // answer is captured by copy because this function returns before it runs.
    QTimer::singleShot(0, &request, [&request, answer] {
        ASSERT_TRUE(request.asking());
        answer(request);
    });
}

TEST(SaveDialogRequestTest, DialogAnswersReachTheChooser) {
    struct Case {
        const char* what;
        std::function<void(SaveDialogRequest&)> answer;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"accepted", [](SaveDialogRequest& r) { r.accept(QUrl::fromLocalFile("/home/u/x.pdf")); },
         QString("/home/u/x.pdf")},
        {"cancelled", [](SaveDialogRequest& r) { r.cancel(); }, std::nullopt},
        {"not a local file", [](SaveDialogRequest& r) { r.accept(QUrl("https://example.org/x")); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SaveDialogRequest request;
        SaveTargetChooser choose = request.chooser();
        // Queued first, yet it cannot fire until the event loop runs, so the request is still
        // asking at the checks before the await.
        answerLater(request, c.answer);
        auto asking = choose("x.pdf");
        EXPECT_TRUE(request.asking()) << c.what;
        EXPECT_EQ(request.suggestedName(), QString("x.pdf"));
        EXPECT_TRUE(request.suggestedFile().toLocalFile().endsWith("/x.pdf"));
        EXPECT_EQ(kit::await(std::move(asking)), c.chosen) << c.what;
        EXPECT_FALSE(request.asking()) << c.what;
    }
}

TEST(SaveDialogRequestTest, ANewQuestionOrTheRequestGoingAwayCancelsTheOpenOne) {
    // Held by pointer so that the test can destroy it while the second question is open and the
    // chooser lives on.
    auto request = std::make_unique<SaveDialogRequest>();
    SaveTargetChooser choose = request->chooser();
    auto first = choose("a.txt");
    auto second = choose("b.txt");
    // Nobody answered this one: asking for "b.txt" ended it.
    EXPECT_EQ(kit::await(std::move(first)), std::nullopt);
    EXPECT_EQ(request->suggestedName(), QString("b.txt"));
    request.reset();
    EXPECT_EQ(kit::await(std::move(second)), std::nullopt);
    EXPECT_EQ(kit::await(choose("c.txt")), std::nullopt);
}

TEST(SaveDialogRequestTest, InstalledHandlerSavesTheFileWhereTheDialogSays) {
    kit::TempDir dir;
    dir.write("opened", QByteArray(3000, 'o'));
    NativeChannels channels;
    SaveDialogRequest request;
    installSaveCopy(channels, request);
    answerLater(request, [&dir](SaveDialogRequest& r) {
        EXPECT_EQ(r.suggestedName(), QString("x.pdf"));
        r.accept(QUrl::fromLocalFile(dir.path("saved.pdf")));
    });
    EXPECT_TRUE(kit::await(saveCopy(dir.path("opened"), "../../x\a.pdf", channels)));
    EXPECT_EQ(dir.read("saved.pdf"), QByteArray(3000, 'o'));
    answerLater(request, [](SaveDialogRequest& r) { r.cancel(); });
    EXPECT_FALSE(kit::await(saveCopy(dir.path("opened"), "x.pdf", channels)));
    // The cancelled save added no third file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"opened", "saved.pdf"}));
}

} // namespace
