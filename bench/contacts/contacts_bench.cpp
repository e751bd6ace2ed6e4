// The group info model rebuilding 1,000 member rows after one engine change, through the live
// adapter over a prepared engine, against building the same rows from a prepared list of
// (name, handle, role). The ratio of the two is the figure that counts.
#include "chat/avatar.h"
#include "chat/chat_screen_engine.h"
#include "chat_world.h"
#include "contacts/group_info_model.h"
#include "kit/manual_clock.h"
#include "l10n/chat/chat_l10n.h"
#include "l10n/locale_scope.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kMembers = 1000;
const QString kMe = QStringLiteral("me-account-id");

QString memberId(int i) {
    return QStringLiteral("member-%1-account-id").arg(i, 4, 10, QLatin1Char('0'));
}

struct World {
    kit::ManualClock clock;
    chattest::Device me{kMe, QStringLiteral("d1"), clock};
    LiveChatScreenEngine screen{*me.engine};
    LocaleScope scope{appDelegates()};
    BuildContext ctx;

    World() {
        scope.setDeviceLocales({});
        scope.setFixedLocale(Locale(QStringLiteral("en")));
        ctx = contextOf(scope);
        QList<Member> members{{kMe, QStringLiteral("admin")}};
        for (int i = 0; i < kMembers - 1; ++i)
            members.append(
                {memberId(i), i % 50 ? QStringLiteral("member") : QStringLiteral("admin")});
        me.ready(chattest::group(QStringLiteral("big"), members));
        for (int i = 0; i < kMembers - 1; ++i)
            me.engine->rememberName(memberId(i), QStringLiteral("user%1").arg(i));
    }
};

void groupInfoRebuildOf1000(benchmark::State& state) {
    World w;
    GroupInfoModel model(w.screen, QStringLiteral("big"), w.ctx, w.clock, w.clock, nullptr);
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.members().size());
    }
    state.counters["rows"] = double(model.members().size());
}
BENCHMARK(groupInfoRebuildOf1000)->Unit(benchmark::kMicrosecond);

// The same rows from a prepared list: the least a rebuild can cost.
void rowsFromAPreparedListOf1000(benchmark::State& state) {
    World w;
    struct Prepared {
        QString account, name, handle;
        bool admin;
    };
    std::vector<Prepared> prepared;
    for (int i = 0; i < kMembers; ++i)
        prepared.push_back({memberId(i), QStringLiteral("user%1").arg(i),
                            QStringLiteral("@user%1").arg(i), i % 50 == 0});
    const ChatL10n& chat = L10nContext::chatL10n(w.ctx);
    for (auto _ : state) {
        QList<MemberRow> rows;
        rows.reserve(kMembers);
        for (const Prepared& p : prepared) {
            MemberRow r;
            r.accountId = p.account;
            r.title = p.name;
            r.subtitle = p.admin ? p.handle + QStringLiteral(" · ") + chat.admin() : p.handle;
            r.initials = avatarLetters(p.account, nullptr);
            r.fill = avatarFill(p.account);
            r.removable = true;
            r.removeTooltip = chat.removeName(p.name);
            r.opensSafety = true;
            rows.append(std::move(r));
        }
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(rowsFromAPreparedListOf1000)->Unit(benchmark::kMicrosecond);

} // namespace
