/*
 * Plays one account slot by reading its answers from a SlotScript at the moment of each call, so a
 * test can change them while the account is in use. The account holds only a reference, so the
 * script must outlive it.
 */
#pragma once

#include "../linking/fake_link_service.h"
#include "shell/app_environment.h"

#include <QCoro/QCoroTask>
#include <map>

// One slot's session store as a script: what restore answers and whether it throws.
struct SlotScript {
    std::optional<QString> storedAccount;
    bool restores = false;
    bool restoreThrows = false;
    std::optional<QString> session;
    FakeLinkService link;
    int restoreCalls = 0;
};

class FakeSlotAccount final : public SlotAccount {
public:
    explicit FakeSlotAccount(SlotScript& script)
        : s_(script) {}
    QCoro::Task<std::optional<QString>> storedAccountId() override { co_return s_.storedAccount; }
    QCoro::Task<bool> restore() override {
        // Counted before the throw, so failed attempts show up too.
        ++s_.restoreCalls;
        if (s_.restoreThrows)
            throw std::logic_error("broken");
        co_return s_.restores;
    }
    std::optional<QString> sessionAccountId() const override { return s_.session; }
    LinkService& linkService() override { return s_.link; }

private:
    SlotScript& s_;
};
