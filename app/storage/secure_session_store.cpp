/*
 * Keeps a Session as compact JSON text under one key of a SecureValues store, asking the store
 * afresh on each load.
 */
#include "storage/secure_session_store.h"

#include "platform/harness.h"
#include "platform/json.h"
#include "storage/secure_values.h"

SecureSessionStore::SecureSessionStore(QString key, SecureValues& values)
    : key_(std::move(key))
    , values_(values) {}

QCoro::Task<std::optional<Session>> SecureSessionStore::load() {
    std::optional<QString> text;
    try {
        text = co_await values_.read(key_);
    } catch (const SecureValuesError& e) {
        if (!e.isPlatform() || callsHere())
            throw;
        co_return std::nullopt;
    }
    if (!text)
        co_return std::nullopt;
    std::optional<Session> session;
    try {
        session = Session::fromJson(parseObjectStrict(text->toUtf8()));
    } catch (const JsonFormatError&) {
    }
    // Done after the handler because co_await is not allowed inside a catch block. A failure of
    // this removal leaves load() as an exception, even a platform one.
    if (!session)
        co_await values_.remove(key_);
    co_return session;
}

QCoro::Task<void> SecureSessionStore::save(Session session) {
    co_await values_.write(key_, QString::fromUtf8(dumpCompact(session.toJson())));
}

QCoro::Task<void> SecureSessionStore::remove() {
    co_await values_.remove(key_);
}
