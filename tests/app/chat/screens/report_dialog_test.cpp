/*
 * Covers reporting a person at three levels: the dialog model alone, the flow that presents it and
 * sends the report, and the conversation screens that start that flow. The flow shows a model
 * through host callbacks, waits for its answer, blocks if asked, sends the report and says the
 * result. Started from a message request, a sent report is also followed by a block, a decline and
 * the closing of the screen. Dismissals and failures are checked at the flow and screen levels,
 * because they must not leave half of this done unnoticed.
 */
#include "chat/conversation_model.h"
#include "chat/frame_clock.h"
#include "chat/report_dialog.h"
#include "kit/await.h"
#include "l10n/chat/chat_l10n.h"
#include "screen_fixture.h"

#include <QCoro/QCoroTask>

namespace {

const ChatL10n& english() {
    return L10nContext::chatL10n(BuildContext{});
}

// Uses the model with no engine or screen. Calling report() without a reason leaves the dialog
// unanswered, so the same model can go on to be used for the rest of the test.
TEST(ReportDialogModelTest, ReportNeedsAReasonAndTheEmergencyLineFollowsIt) {
    ReportDialogModel m(english(), QStringLiteral("Bob"), true);
    EXPECT_EQ(m.title(), QStringLiteral("Report Bob"));
    EXPECT_EQ(m.blockText(), QStringLiteral("Also block Bob"));
    QStringList codes, texts;
    for (const QVariant& r : m.reasons()) {
        codes.append(r.toMap().value("code").toString());
        texts.append(r.toMap().value("text").toString());
        EXPECT_FALSE(r.toMap().value("selected").toBool());
    }
    EXPECT_EQ(codes, (QStringList{"harassment", "violence", "sexual", "child_safety", "self_harm",
                                  "scam", "spam", "other"}));
    EXPECT_EQ(texts.at(3), QStringLiteral("A child is at risk"));
    EXPECT_FALSE(m.reportEnabled());
    m.report();
    EXPECT_FALSE(m.answered()) << "Report is disabled without a reason";

    // The order switches the emergency line on, off, on and off again, so a line that stuck after
    // its first showing would fail. "other" comes last and is therefore the reason found in the
    // answer below.
    const std::pair<const char*, bool> reasons[] = {
        {"child_safety", true}, {"spam", false},  {"self_harm", true},
        {"harassment", false},  {"other", false},
    };
    for (const auto& [code, emergency] : reasons) {
        m.chooseCode(QString::fromLatin1(code));
        EXPECT_EQ(m.emergencyVisible(), emergency) << code;
        EXPECT_TRUE(m.reportEnabled()) << code;
    }
    m.setBlock(false);
    m.report();
    ASSERT_TRUE(m.answer());
    EXPECT_EQ(m.answer()->reason, ReportReason::other);
    EXPECT_FALSE(m.answer()->block);
}

// Runs the report flow without a conversation screen. The host stands in for the screen: it
// answers the dialog as it is presented and keeps every text the flow says.
class ReportFlow : public ScreenFixture {
protected:
    QList<ReportDialogModel*> shown;
    QStringList said;
    // Answers each dialog as it is shown: a reason and the box, or a dismissal.
    std::function<void(ReportDialogModel&)> answer;

    ReportDialogHost host() {
        ReportDialogHost h;
        // The answer is given before present returns, so run() needs nobody else to act while it
        // waits. If answer is empty the dialog is left open.
        h.present = [this](ReportDialogModel* m) {
            shown.append(m);
            if (answer)
                answer(*m);
        };
        h.say = [this](const QString& text) { said.append(text); };
        return h;
    }
    // Waits for the flow to end and returns its result: true when a report was sent, false for a
    // dismissal as well as for a failure.
    bool run(const QString& account, bool blockByDefault, int64_t count) {
        return kit::await(showReportDialog(host(), &engine, account, QStringLiteral("dm"),
                                           blockByDefault, count));
    }
};

TEST_F(ReportFlow, ItReportsWithTheChoiceAndSaysWhatHappened) {
    direct(QStringLiteral("dm"), kBob);
    struct Case {
        const char* name;
        bool alreadyBlocked, blockByDefault;
        std::optional<bool> tick; // none: leave the box
        int64_t count;
        bool startsTicked;
        int64_t sentCount;
        bool sentBlocked;
        const char* said;
    };
    // Two rows need care. With Bob already blocked the box starts unticked, yet the report still
    // says blocked, and the text leaves the block out because none was made now. A count of 80 is
    // cut to 50, while 0, 1 and 3 pass unchanged.
    const Case cases[] = {
        {"defaults", false, true, std::nullopt, 0, true, 0, true,
         "Reported and blocked Bob. Thank you."},
        {"unticked", false, true, false, 3, true, 3, false, "Reported Bob. Thank you."},
        {"already blocked starts unticked", true, true, std::nullopt, 1, false, 1, true,
         "Reported Bob. Thank you."},
        {"not preselected", false, false, std::nullopt, 1, false, 1, false,
         "Reported Bob. Thank you."},
        {"80 messages send 50", false, true, std::nullopt, 80, true, 50, true,
         "Reported and blocked Bob. Thank you."},
    };
    for (const Case& c : cases) {
        // All rows share one engine, and the first row blocks Bob. Without this reset the next row
        // would start with him blocked and the box unticked.
        engine.blocked.clear();
        engine.reports.clear();
        said.clear();
        if (c.alreadyBlocked)
            engine.blocked.insert(kBob);
        bool ticked = false;
        answer = [&](ReportDialogModel& m) {
            // Read before the row's own tick is applied, so it holds the state the dialog opened
            // with.
            ticked = m.block();
            if (c.tick)
                m.setBlock(*c.tick);
            m.choose(ReportReason::scam);
            m.report();
        };
        EXPECT_TRUE(run(kBob, c.blockByDefault, c.count)) << c.name;
        EXPECT_EQ(ticked, c.startsTicked) << c.name;
        ASSERT_EQ(engine.reports.size(), 1) << c.name;
        EXPECT_EQ(engine.reports.first().count, c.sentCount) << c.name;
        EXPECT_EQ(engine.reports.first().blocked, c.sentBlocked) << c.name;
        EXPECT_EQ(engine.reports.first().reason, QStringLiteral("scam")) << c.name;
        EXPECT_EQ(said, QStringList{QString::fromUtf8(c.said)}) << c.name;
    }
}

// The flow returns false in both halves, so the spoken text tells them apart: a dismissal says
// nothing, a failure says so. The block is made before the report is sent and is not undone when
// sending fails.
TEST_F(ReportFlow, ADismissalSendsNothingAndAFailureKeepsTheBlock) {
    direct(QStringLiteral("dm"), kBob);
    answer = [](ReportDialogModel& m) { m.cancel(); };
    EXPECT_FALSE(run(kBob, true, 0));
    EXPECT_TRUE(engine.reports.isEmpty());
    EXPECT_TRUE(said.isEmpty());
    EXPECT_FALSE(engine.blocked.contains(kBob));

    answer = [](ReportDialogModel& m) {
        m.choose(ReportReason::spam);
        m.report();
    };
    engine.failNextAction = [] { throw std::runtime_error("offline"); };
    EXPECT_FALSE(run(kBob, true, 0));
    EXPECT_EQ(said, QStringList{english().reportFailed()});
    EXPECT_TRUE(engine.blocked.contains(kBob)) << "a block made before the failure stays";
}

// --- from the conversation ----------------------------------------------------------------------

class ReportFromChat : public ScreenFixture {
protected:
    ManualFrameClock frames;
    ReportDialogModel* dialog = nullptr;
    int closes = 0;

    ReportFromChat() { engine.mismatches = QStringList{}; }

    std::unique_ptr<ConversationModel> open(const QString& id) {
        auto m = std::make_unique<ConversationModel>(engine, id, std::nullopt, nullptr, ctx, clock,
                                                     clock, &frames);
        QObject::connect(m.get(), &ConversationModel::dialogAsked,
                         [this](const QString& kind, QObject* model) {
                             if (kind == QLatin1String("report"))
                                 dialog = qobject_cast<ReportDialogModel*>(model);
                         });
        QObject::connect(m.get(), &ConversationModel::closeRequested, [this] { ++closes; });
        spin();
        return m;
    }
    // Adds an incoming request from Bob with two ordinary messages and a system line under his
    // name. Three entries have him as sender, but a report should count 2.
    void request() {
        engine.addThread(fakeDirect(QStringLiteral("req"), kBob, kMe, kMe));
        for (int i = 0; i < 2; ++i)
            say(QStringLiteral("req"), kBob, QStringLiteral("win %1").arg(i), 5 - i, false);
        say(QStringLiteral("req"), kBob, QStringLiteral("joined"), 6).system = true;
    }
};

TEST_F(ReportFromChat, SomethingElseReportsThenAlwaysBlocksAndDeletesTheRequest) {
    request();
    auto m = open(QStringLiteral("req"));
    EXPECT_EQ(m->reportOtherText(), QStringLiteral("Report something else"));
    m->blockAndReport();
    spin();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->block()) << "block is preselected";
    dialog->chooseCode(QStringLiteral("scam"));
    // Unticking separates two things: the report is sent with blocked false, and the block that
    // comes with leaving a request is made afterwards whatever the box says.
    dialog->setBlock(false);
    dialog->report();
    spin();
    ASSERT_EQ(engine.reports.size(), 1);
    EXPECT_EQ(engine.reports.first().count, 2) << "only the sender's messages count";
    EXPECT_FALSE(engine.reports.first().blocked) << "the report carries the box";
    EXPECT_TRUE(engine.blocked.contains(kBob)) << "the sender is blocked all the same";
    EXPECT_TRUE(engine.calls.contains(QStringLiteral("decline req")));
    EXPECT_EQ(closes, 1);
}

TEST_F(ReportFromChat, ADismissedOrFailedReportFromARequestChangesNothing) {
    request();
    auto m = open(QStringLiteral("req"));
    m->blockAndReport();
    spin();
    ASSERT_TRUE(dialog);
    dialog->cancel();
    spin();
    // Cleared so that the next ASSERT_TRUE can only pass on a newly raised dialog, not on the one
    // just dismissed.
    dialog = nullptr;
    engine.failNextAction = [] { throw std::runtime_error("offline"); };
    m->blockAndReport();
    spin();
    ASSERT_TRUE(dialog);
    dialog->chooseCode(QStringLiteral("other"));
    // The box has to be off here. A ticked box blocks before the report is sent, and that block
    // would outlast the failure, so the check that Bob is not blocked would not hold.
    dialog->setBlock(false);
    dialog->report();
    spin();
    EXPECT_TRUE(engine.reports.isEmpty());
    EXPECT_FALSE(engine.blocked.contains(kBob));
    EXPECT_FALSE(engine.calls.contains(QStringLiteral("decline req")));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(m->snack(), english().reportFailed());
}

// A report from the chat's menu is about no single message, so its count is 0, unlike one started
// from a held message. The second half destroys the screen while the dialog is still open.
TEST_F(ReportFromChat, TheMenusReportUsesTheDefaultsAndAGoneScreenDismissesIt) {
    direct(QStringLiteral("dm"), kBob);
    say(QStringLiteral("dm"), kBob, QStringLiteral("hi"));
    auto m = open(QStringLiteral("dm"));
    m->choose(QStringLiteral("report"));
    spin();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->block());
    dialog->chooseCode(QStringLiteral("violence"));
    dialog->report();
    spin();
    ASSERT_EQ(engine.reports.size(), 1);
    EXPECT_EQ(engine.reports.first().count, 0);
    EXPECT_EQ(engine.reports.first().conversation, QStringLiteral("dm"));

    dialog = nullptr;
    m->choose(QStringLiteral("report"));
    spin();
    ASSERT_TRUE(dialog);
    // A QPointer turns null when its object is destroyed, so it can be checked after the model has
    // gone, where the plain pointer would dangle.
    QPointer<ReportDialogModel> open = dialog;
    m.reset();
    spin();
    // Objects released with deleteLater may outlast a plain spin of the event loop. Sending the
    // deferred deletes explicitly makes sure they are gone before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(engine.reports.size(), 1) << "the screen went: nothing is sent";
    EXPECT_FALSE(open) << "and the dialog's model went with the flow";
}

} // namespace
