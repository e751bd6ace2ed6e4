// Screens that stay open while the language changes word themselves again.
#include "chat/folders/folder_screens.h"
#include "chat/topics/topics_screens.h"
#include "contacts/group_info_model.h"
#include "contacts/new_chat_model.h"
#include "contacts/new_group_model.h"
#include "contacts/open_chat_with.h"
#include "screen_fixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaProperty>
#include <QSignalSpy>

namespace {

// Opens each chat screen model in English, switches the shared locale to German while it stays
// open, and compares its text with that of a second model made after the switch. The fixture
// supplies a direct chat, a group with one topic, a folder and a look-up that finds nobody, so the
// factories in the table have something to open on. Each table row names one property, which the
// loop reads through Qt's meta-object system, so models of unrelated types share one path.
class Reword : public ScreenFixture {
protected:
    NoOpener opener;
    QObject owner;
    // Stays below owner: members are built in declaration order and destroyed in reverse, so flows
    // goes while owner still exists.
    FolderFlows flows{engine, ctx, &owner, [](const QString&, QObject*) {}};

    Reword() {
        direct(QStringLiteral("dm"), kBob);
        // Bound as a reference, so the topics set below land in the thread group() returned and
        // not in a copy.
        ChatThread& team = group(QStringLiteral("team"), QStringLiteral("Team"));
        GroupTopic plans;
        plans.id = QStringLiteral("t1");
        plans.title = QStringLiteral("Plans");
        team.topics = {plans};
        engine.lookup = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        engine.folderList.append({QStringLiteral("f1"), QStringLiteral("Work"), {}});
    }
};

TEST_F(Reword, EveryOpenScreenTakesTheNewLanguagesTexts) {
    struct Screen {
        const char* name;
        std::function<std::unique_ptr<QObject>()> make;
        const char* property;
        // Brings the screen to where it shows the text, if it does not at once.
        std::function<void(QObject&)> prepare = {};
        // Its catalogue has English texts only so far: it can only be seen to tell its readers.
        bool englishOnly = false;
    };
    // The cast picks the steps for the model at hand. spin() comes last so that the look-up's
    // result can arrive before the caller reads the error.
    const auto nobodyFound = [](QObject& screen) {
        if (auto* m = qobject_cast<NewChatModel*>(&screen)) {
            m->setQuery(QStringLiteral("@nobody_1"));
            m->lookUp();
        } else if (auto* sheet = qobject_cast<NewChatSheetModel*>(&screen)) {
            sheet->setText(QStringLiteral("nobody_1"));
            sheet->start();
        }
        spin();
    };
    // Each factory runs twice, once per language, so it has to build a new model on every call.
    const Screen screens[] = {
        {"new chat", [&] { return std::make_unique<NewChatModel>(engine, ctx, opener); },
         "searchHint"},
        {"new chat's look-up", [&] { return std::make_unique<NewChatModel>(engine, ctx, opener); },
         "error", nobodyFound},
        {"new chat sheet", [&] { return std::make_unique<NewChatSheetModel>(&engine, ctx); },
         "title"},
        {"new chat sheet's look-up",
         [&] { return std::make_unique<NewChatSheetModel>(&engine, ctx); }, "error", nobodyFound},
        {"new group", [&] { return std::make_unique<NewGroupModel>(engine, ctx, opener); },
         "title"},
        {"topics",
         [&] {
             return std::make_unique<TopicsScreenModel>(engine, QStringLiteral("team"), ctx, clock,
                                                        nullptr);
         },
         "members"},
        {"topics tile",
         [&] {
             return std::make_unique<TopicsTileModel>(engine, QStringLiteral("team"), ctx, nullptr);
         },
         "title"},
        {"group info",
         [&] {
             return std::make_unique<GroupInfoModel>(engine, QStringLiteral("team"), ctx, clock,
                                                     clock, nullptr);
         },
         "backTooltip"},
        {"topics editor",
         [&] { return std::make_unique<TopicsEditorModel>(engine, QStringLiteral("team"), ctx); },
         "useTopicsHint"},
        {"topic dialog",
         [&] { return std::make_unique<TopicDialogModel>(std::nullopt, ctx, [](auto) {}); },
         "title"},
        {"folder name dialog",
         [&] { return std::make_unique<FolderNameDialogModel>(QString(), ctx, [](auto) {}); },
         "cancelText",
         {},
         true},
        {"limit dialog",
         [&] { return std::make_unique<LimitDialogModel>(QStringLiteral("limit"), ctx); },
         "okText",
         {},
         true},
        {"folders", [&] { return std::make_unique<ChatFoldersModel>(engine, ctx, flows); },
         "backTooltip"},
        {"folder editor",
         [&] {
             return std::make_unique<FolderEditModel>(engine, QStringLiteral("f1"), ctx, flows);
         },
         "backTooltip"},
        {"add to folder",
         [&] {
             return std::make_unique<AddToFolderModel>(engine, QStringLiteral("dm"), ctx, flows);
         },
         "heading"},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        // The previous row left the locale on German, so each row starts by putting English back.
        scope->setFixedLocale(Locale(QStringLiteral("en")));
        const auto open = s.make();
        if (s.prepare)
            s.prepare(*open);
        const QString english = open->property(s.property).toString();
        const QMetaObject* meta = open->metaObject();
        // Reading an unknown property yields an empty string instead of a failure, so a misspelt
        // name in the table is caught here.
        ASSERT_GE(meta->indexOfProperty(s.property), 0);
        EXPECT_TRUE(meta->property(meta->indexOfProperty(s.property)).hasNotifySignal());
        // Has to exist before the switch to count its signal. A model without changed() would
        // leave the count at 0 and fail below.
        QSignalSpy told(open.get(), SIGNAL(changed()));

        scope->setFixedLocale(Locale(QStringLiteral("de")));
        const auto fresh = s.make();
        if (s.prepare)
            s.prepare(*fresh);
        const QString german = fresh->property(s.property).toString();
        EXPECT_GE(told.count(), 1);
        // The signal has been checked by now; the wording cannot differ yet, so the comparison
        // below would fail for these rows.
        if (s.englishOnly)
            continue;
        // If both texts were equal, a screen that kept its English text would pass the last check
        // unnoticed.
        ASSERT_NE(german, english) << "the two languages word it alike";
        EXPECT_EQ(open->property(s.property).toString(), german);
    }
}

} // namespace
