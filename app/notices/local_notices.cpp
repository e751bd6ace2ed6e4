#include "notices/local_notices.h"

#include "accounts/phone_accounts.h"

#include <QCoro/QCoroTask>

namespace {
LocalNotices::Factory& installed() {
    static LocalNotices::Factory factory;
    return factory;
}
} // namespace

LocalNotices::~LocalNotices() = default;

QCoro::Task<std::unique_ptr<LocalNotices>> LocalNotices::create(std::optional<QString> label,
                                                                QString language, OnAction onAction,
                                                                QString slot) {
    const Factory factory = installed();
    if (!factory)
        co_return std::unique_ptr<LocalNotices>();
    auto making =
        factory(std::move(label), std::move(language), std::move(onAction), std::move(slot));
    std::unique_ptr<LocalNotices> made = co_await std::move(making);
    co_return made;
}

void LocalNotices::setFactory(Factory factory) {
    installed() = std::move(factory);
}

Notices* labelledNotices(LocalNotices* notices, const std::optional<QString>&, const QString&) {
    return notices;
}

std::optional<QString> accountLabelForNotices(const PhoneAccounts& accounts, const QString& slot) {
    if (accounts.all().size() <= 1 || accounts.active() == slot)
        return std::nullopt;
    const std::optional<AccountSlot> s = accounts.slot(slot);
    if (s && !s->label.trimmed().isEmpty())
        return s->label;
    if (s && s->phone && !s->phone->isEmpty())
        return maskPhone(*s->phone);
    return QStringLiteral("Varnok");
}
