#pragma once

// One seat device of a bakery over in-process fakes, published as the hub's current controller,
// and a case chat the inbox screens read names and last messages from.

#include "business/business_controller.h"
#include "business/business_hub.h"
#include "business/inbox_screens.h"
#include "chat/chat_types.h"
#include "fake_business.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/manual_clock.h"
#include "l10n/business/business_l10n.h"
#include "l10n/l10n.h"

#include <QMap>
#include <memory>
#include <vector>

namespace businesstest {

// The English catalogue, for the texts a test expects.
inline const BusinessL10n& englishBusiness() {
    static const std::unique_ptr<BusinessL10n> texts =
        lookupBusinessL10n(Locale(QStringLiteral("en")));
    return *texts;
}

class FakeCaseChat final : public CaseChat {
public:
    QMap<QString, QString> names;    // account -> display name
    QMap<QString, QString> peers;    // conversation -> account
    QMap<QString, ChatMessage> last; // conversation -> last message
    std::vector<std::pair<QString, QString>> sent;

    QString displayNameOf(const QString& account) const override { return names.value(account); }
    std::optional<ChatMessage> lastMessage(const QString& id) const override {
        if (!last.contains(id))
            return std::nullopt;
        return last.value(id);
    }
    std::optional<QString> peerOf(const QString& id) const override {
        if (!peers.contains(id))
            return std::nullopt;
        return peers.value(id);
    }
    QCoro::Task<void> sendText(QString id, QString text) override {
        sent.emplace_back(id, text);
        co_return;
    }
};

// One seat device of a bakery over fakes, made the hub's current controller while it lives.
struct InboxDesk {
    kit::ManualClock clock;
    kit::FakeSecureValues values;
    BusinessDirectory directory{values};
    Bus bus;
    FakeBusinessApi* api = nullptr;
    FakeBusinessChat* chat = nullptr;
    std::unique_ptr<BusinessController> controller;

    // `seats` answers the seat list in place of the bakery's two seats.
    explicit InboxDesk(std::optional<BusinessInfo> info, bool publish = true,
                       std::function<SeatList()> seats = {}) {
        auto fakeApi = std::make_unique<FakeBusinessApi>();
        auto fakeChat = std::make_unique<FakeBusinessChat>(QStringLiteral("bakery"),
                                                           QStringLiteral("dev-o"), &bus);
        api = fakeApi.get();
        chat = fakeChat.get();
        api->onMe = [info] { return info; };
        api->onSeats = [] {
            SeatList list;
            list.seats = {
                Seat{QStringLiteral("seat-o"),
                     QStringLiteral("Olga"),
                     SeatRole::owner,
                     {SeatDevice{QStringLiteral("dev-o"), QStringLiteral("PC"), std::nullopt, false,
                                 false, std::nullopt}}},
                Seat{QStringLiteral("seat-a"), QStringLiteral("Aga"), SeatRole::agent, {}}};
            return list;
        };
        if (seats)
            api->onSeats = std::move(seats);
        controller = std::make_unique<BusinessController>(
            std::move(fakeApi), std::move(fakeChat), directory,
            [](QString) -> QCoro::Task<void> { co_return; }, QStringLiteral("slot-inbox"),
            std::make_unique<MemoryVault>(), clock, clock);
        kit::await(controller->start());
        if (publish)
            BusinessHub::instance().setCurrent(controller.get());
    }
    ~InboxDesk() {
        BusinessHub::instance().clearIf(controller.get());
        controller->dispose();
    }

    void customer(const QString& id) {
        chat->addThread(BusinessThread{false, id, {QStringLiteral("bakery"), "acc-" + id}, true});
        chat->changedNow();
    }
};

} // namespace businesstest
