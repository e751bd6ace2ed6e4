// The comments sheet offscreen: its states by their keys, the owner's held block, and outside
// text that stays plain and fetches nothing.
#include "comments_support.h"
#include "discover/comments/comments_panel.h"
#include "discover/reels_qml.h"
#include "discover/ui/shared_reel.h"
#include "kit/await.h"
#include "kit/qml_harness.h"
#include "theme/theme_types.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using comments_support::World;

namespace {

// World is a base class, so its client and sheet host are built before the panel and destroyed
// after it. The panel needs that, since it is given both by reference or pointer.
struct SheetScreens : ::testing::Test, World {
    std::shared_ptr<SharedReel> reel;
    std::unique_ptr<CommentsPanel> panel;

    SheetScreens() {
        registerThemeTypes();
        registerReelsQml();
    }
    // Sets the answers, builds the panel and its scene, then loads. The scene gets a raw pointer
    // to the panel, and a further call replaces that panel, so the returned harness must be gone
    // before show is called again.
    std::unique_ptr<kit::QmlHarness> show(bool mine, QByteArray page,
                                          QByteArray held = R"({"comments":[]})") {
        // An empty page stands for a failed request: it is answered with 500 instead of 200.
        on("GET", "/v1/reels/r1/comments?offset=0", page.isEmpty() ? 500 : 200, page);
        on("GET", "/v1/reels/r1/comments?held=1", 200, held);
        Reel r;
        r.id = QStringLiteral("r1");
        r.mine = mine;
        reel = std::make_shared<SharedReel>(r);
        panel = std::make_unique<CommentsPanel>(*api, reel, nullptr, comments_support::english(),
                                                sheets, sayer());
        auto ui = std::make_unique<kit::QmlHarness>(
            kit::QmlSource::file(QStringLiteral("qrc:/varnok/discover/CommentsSheet.qml")),
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject*>(panel.get())}},
            QSize(420, 600));
        // The scene is already up when the load runs, so the sheet has to follow the panel's
        // changes and not just read its first values.
        kit::await(panel->load());
        return ui;
    }
};

} // namespace

TEST_F(SheetScreens, TheOwnerSeesTheHeldBlockWithItsButtonsAboveTheComments) {
    auto ui = show(true, R"({"can_comment":true,"comments":[{"id":"c1","text":"nice"},
        {"id":"c2","text":"mine","mine":true,"held":true}]})",
                   R"({"comments":[{"id":"h1","text":"spoiler","held":true}]})");
    // The key without an id matches by prefix, here held-approve-h1. The wait gives the list time
    // to build its rows before they are looked up.
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("held-approve-")).isEmpty(); });
    for (const char* key : {"comments-list", "held-h1", "held-delete-h1", "held-approve-h1",
                            "comment-c1", "comment-c2", "comment-field", "comment-send"})
        EXPECT_TRUE(ui->find(QString::fromLatin1(key))->isVisible()) << key;
    // These items are in the scene even when they don't apply, so the check is on visibility and
    // not on whether they are found.
    EXPECT_FALSE(ui->find(QStringLiteral("comments-off"))->isVisible());
    EXPECT_FALSE(ui->find(QStringLiteral("comment-error"))->isVisible());
    EXPECT_FALSE(ui->find(QStringLiteral("reply-line"))->isVisible());
}

TEST_F(SheetScreens, FailedEmptyAndOffStatesShowTheirTexts) {
    {
        // The braces end this harness before the next show replaces the panel it points to.
        auto ui = show(false, QByteArray());
        EXPECT_TRUE(ui->find(QStringLiteral("comments-failed"))->isVisible());
        EXPECT_FALSE(ui->find(QStringLiteral("comment-field"))->isEnabled());
    }
    {
        auto ui = show(false, R"({"can_comment":true,"comments":[]})");
        EXPECT_TRUE(ui->find(QStringLiteral("comments-empty"))->isVisible());
    }
    // Comments can be switched off while old ones remain: the field goes away, though the answer
    // still carries c1.
    auto ui = show(false, R"({"can_comment":false,"comments":[{"id":"c1","text":"x"}]})");
    EXPECT_TRUE(ui->find(QStringLiteral("comments-off"))->isVisible());
    EXPECT_FALSE(ui->find(QStringLiteral("comment-field"))->isVisible());
    // The target is set on the panel directly, because the field is hidden in this state. The
    // reply line has to follow the panel's target on its own.
    panel->setReplyTarget(panel->comments()->first());
    ui->waitUntil([&] { return ui->find(QStringLiteral("reply-line"))->isVisible(); });
}

TEST_F(SheetScreens, ACommentIsShownAsPlainTextAndFetchesNothing) {
    // A real listener on this machine, so an image load started by the comment would show up as a
    // connection.
    QTcpServer trap;
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&trap, &QTcpServer::newConnection, [&] {
        // One signal can cover several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* s = trap.nextPendingConnection()) {
            ++connections;
            s->deleteLater();
        }
    });
    // The port is the free one the system picked in listen. The single quotes around the address
    // matter: double quotes would end the JSON string that the text is placed in.
    const QByteArray hostile =
        QStringLiteral("<b>x</b><img src='http://127.0.0.1:%1/p'>").arg(trap.serverPort()).toUtf8();
    auto ui = show(false, R"({"can_comment":true,"comments":[{"id":"c1","text":")" + hostile +
                              R"(","author":{"handle":"h"}}]})");
    ui->waitUntil([&] { return !ui->findAll(QStringLiteral("comment-c1")).isEmpty(); });
    QList<QQuickItem*> texts;
    // A std::function and not a plain auto lambda, because the walk has to call itself by name.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // Text items only: the row itself carries the text as a property too.
        if (item->property("textFormat").isValid() &&
            item->property("text").toString() == QString::fromUtf8(hostile))
            texts << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(ui->find(QStringLiteral("comment-c1")));
    // Exactly one item must carry the whole string, tags included. With none found, the format
    // check below would have nothing to look at.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->property("textFormat").toInt(), int(Qt::PlainText));
    // The condition is never true, so this is purely a wait of up to 300 ms. Checking the count at
    // once could pass just because a load had not reached the listener yet.
    kit::eventually([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(connections, 0);
}
