// The open-file questions of the app root: what each keeps of the dialog's answer, and that a
// waiter always wakes, whether a new question comes or the request goes.
#include "kit/await.h"
#include "media/file_pick_request.h"
#include "media/open_file_request.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QUrl kPickA = QUrl::fromLocalFile(QStringLiteral("/home/u/a.png"));
const QUrl kPickB = QUrl::fromLocalFile(QStringLiteral("/home/u/b.png"));
// Not a file URL, so it has no local path and must drop out of the answers.
const QUrl kPickRemote(QStringLiteral("https://example.org/c.png"));

TEST(FilePickRequestTest, KeepsTheLocalFilesInTheDialogsOrderAndOneWhenOneIsAsked) {
    struct Case {
        const char* what;
        bool many;
        QList<QUrl> given;
        QStringList chosen;
    };
    // With many allowed, B, remote, A becomes B, A: the remote entry goes and the order is not
    // sorted. With one asked for, remote, B, A gives B, the first local file rather than the first
    // entry.
    const Case cases[] = {
        {"many", true, {kPickB, kPickRemote, kPickA}, {"/home/u/b.png", "/home/u/a.png"}},
        {"one of several", false, {kPickRemote, kPickB, kPickA}, {"/home/u/b.png"}},
        {"nothing local", true, {kPickRemote}, {}},
        {"empty", false, {}, {}},
    };
    for (const Case& c : cases) {
        FilePickRequest request;
        int changes = 0;
        // Connected before ask(), so the signal for the opening question is counted too.
        QObject::connect(&request, &FilePickRequest::changed, [&] { ++changes; });
        auto asking = request.ask({QStringLiteral("Images (*.png)")}, c.many);
        EXPECT_TRUE(request.asking()) << c.what;
        EXPECT_EQ(request.many(), c.many) << c.what;
        EXPECT_EQ(request.nameFilters(), QStringList{QStringLiteral("Images (*.png)")});
        // The zero timer fires once await turns the event loop, so the answer reaches a question
        // that is already open.
        QTimer::singleShot(0, &request, [&] { request.accept(c.given); });
        EXPECT_EQ(kit::await(std::move(asking)), c.chosen) << c.what;
        EXPECT_FALSE(request.asking()) << c.what;
        // One change for opening and one for closing; more are allowed.
        EXPECT_GE(changes, 2) << c.what;
    }
}

TEST(FilePickRequestTest, ANewQuestionOrTheRequestGoingWakesTheOpenOneEmpty) {
    auto request = std::make_unique<FilePickRequest>();
    auto first = request->ask({}, true);
    // Asking again ends the first question with an empty list, yet asking() stays true because the
    // second is now open.
    auto second = request->ask({}, false);
    EXPECT_TRUE(kit::await(std::move(first)).isEmpty());
    EXPECT_TRUE(request->asking());
    // An answer with no open question changes nothing.
    request->cancel();
    // The cancel has already settled the second question, so this late pick must not replace its
    // empty result.
    request->accept({kPickA});
    EXPECT_TRUE(kit::await(std::move(second)).isEmpty());
    auto third = request->ask({}, true);
    // The task outlives its request: destroying the request has to wake it with an empty list, or
    // the await below would not finish.
    request.reset();
    EXPECT_TRUE(kit::await(std::move(third)).isEmpty());
}

TEST(OpenFileRequestTest, GivesTheChosenLocalFileOrNone) {
    struct Case {
        const char* what;
        std::function<void(OpenFileRequest&)> answer;
        std::optional<QString> chosen;
    };
    // A cancelled dialog and a remote pick both give nullopt, so the caller cannot tell them
    // apart.
    const Case cases[] = {
        {"accepted", [](OpenFileRequest& r) { r.accept(kPickA); }, QString("/home/u/a.png")},
        {"cancelled", [](OpenFileRequest& r) { r.cancel(); }, std::nullopt},
        {"not a local file", [](OpenFileRequest& r) { r.accept(kPickRemote); }, std::nullopt},
    };
    for (const Case& c : cases) {
        OpenFileRequest request;
        auto asking = request.ask(OpenFileRequest::imageFilters());
        EXPECT_TRUE(request.asking()) << c.what;
        QTimer::singleShot(0, &request, [&] { c.answer(request); });
        EXPECT_EQ(kit::await(std::move(asking)), c.chosen) << c.what;
        EXPECT_FALSE(request.asking()) << c.what;
    }
    // The same wake rules as for the list request: a newer question and then the destructor each
    // end the open one with nothing.
    auto request = std::make_unique<OpenFileRequest>();
    auto first = request->ask({});
    auto second = request->ask({});
    EXPECT_EQ(kit::await(std::move(first)), std::nullopt);
    request.reset();
    EXPECT_EQ(kit::await(std::move(second)), std::nullopt);
}

} // namespace
