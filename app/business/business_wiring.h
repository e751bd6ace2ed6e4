#pragma once

// How the home shell makes the business runner of a signed-in slot: the controller over the
// slot's running chat, its servers, its sealed files and the account's tokens.

#include <QObject>
#include <QString>

class AccountActions;
class BusinessRunner;
class Clock;
class Timers;

struct BusinessWiring {
    QString slot;
    QString identityBase;
    QString messagingBase;
    AccountActions* account = nullptr; // outlives the runner
    const Clock* clock = nullptr;
    Timers* timers = nullptr;
};

// None when a part is missing (a shell without an account or servers).
BusinessRunner* makeBusinessRunner(const BusinessWiring& wiring, QObject* parent);
