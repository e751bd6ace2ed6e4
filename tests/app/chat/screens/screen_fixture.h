#pragma once

#include "contacts/open_chat_with.h"
#include "fake_chat_screen_engine.h"
#include "kit/manual_clock.h"
#include "l10n/locale_scope.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

// A few turns of the event loop: enough for the work the models post to run.
inline void spin() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Where screens open conversations; nothing opens here.
struct NoOpener : ChatOpener {
    void showConversation(const QString&, bool) override {}
};

// An account's chat in memory under an English scope, with helpers to seed threads and messages.
class ScreenFixture : public testing::Test {
public:
    static std::unique_ptr<LocaleScope> englishScope(const char* lang = "en") {
        auto s = std::make_unique<LocaleScope>(appDelegates());
        s->setDeviceLocales({});
        s->setFixedLocale(Locale(QString::fromLatin1(lang)));
        return s;
    }

protected:
    static inline const QString kMe = QStringLiteral("me-account-id");
    static inline const QString kBob = QStringLiteral("bob-account-id");
    static inline const QString kCarol = QStringLiteral("carol-account-id");

    kit::ManualClock clock;
    FakeChatScreenEngine engine{kMe, clock};
    std::unique_ptr<LocaleScope> scope = englishScope();
    BuildContext ctx = contextOf(*scope);

    ScreenFixture() {
        engine.names.insert(kBob, QStringLiteral("Bob"));
        engine.names.insert(kCarol, QStringLiteral("Carol"));
    }

    ChatThread& direct(const QString& id, const QString& peer,
                       ThreadState state = ThreadState::ready) {
        return engine.addThread(fakeDirect(id, kMe, peer), state);
    }
    ChatThread& group(const QString& id, std::optional<QString> title = std::nullopt) {
        ChatThread& t = engine.addThread(fakeGroup(id, {{kMe, QStringLiteral("admin")},
                                                        {kBob, QStringLiteral("member")},
                                                        {kCarol, QStringLiteral("member")}}));
        t.title = std::move(title);
        return t;
    }
    // A message of `sender` (own when it is kMe) `minutesAgo` before now.
    ChatMessage& say(const QString& conv, const QString& sender, const QString& text,
                     int minutesAgo = 0, bool seen = true) {
        return engine.addText(conv, sender, text, clock.now() - std::chrono::minutes(minutesAgo),
                              seen);
    }
};
