/*
 * Stores how a slot's latest background step ended as a JSON object, and reads it back with checks
 * on each field. record and last both derive the file from the support folder and
 * SlotNames::pushCheck, so they meet only when given the same folder and slot. Errors from the
 * store stay inside: record drops the write and last returns nothing.
 */
#include "notices/push_check.h"

#include "platform/clock.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;
} // namespace

QCoro::Task<void> PushCheck::record(QString supportFolder, bool ok, QString step, QString slot,
                                    std::optional<QString> error) {
    try {
        Json j = Json::object();
        j["at"] = isoUtc(SystemClock().now().toUtc()).toStdString();
        j["ok"] = ok;
        j["step"] = step.toStdString();
        // Written as null when there is no error; last reads null and a missing key alike.
        j["error"] = error ? Json(error->toStdString()) : Json(nullptr);
        const std::string text = j.dump();
        // The store writes a ".tmp" sibling, flushes it and renames it over the record.
        auto store = FileLocalStore::create(supportFolder);
        auto writing = store->write(SlotNames::pushCheck(slot), QByteArray::fromStdString(text));
        co_await std::move(writing);
    } catch (...) {
    }
}

QCoro::Task<std::optional<PushCheck>> PushCheck::last(QString supportFolder, QString slot) {
    std::optional<Bytes> bytes;
    try {
        auto store = FileLocalStore::create(supportFolder);
        auto reading = store->read(SlotNames::pushCheck(slot));
        bytes = co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!bytes)
        co_return std::nullopt;
    // The final false turns parse exceptions off: broken text yields a discarded value, which the
    // object check then rejects.
    const Json j =
        Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (!j.is_object())
        co_return std::nullopt;
    const auto at = j.find("at");
    if (at == j.end() || !at->is_string())
        co_return std::nullopt;
    const std::optional<Time> when = parseIso(QString::fromStdString(at->get<std::string>()));
    if (!when)
        co_return std::nullopt;
    PushCheck check;
    check.at = when->toLocal();
    const auto ok = j.find("ok");
    // A missing or non-boolean value counts as a failed step and keeps the record, whereas a step
    // or error of the wrong type discards it whole.
    check.ok = ok != j.end() && ok->is_boolean() && ok->get<bool>();
    const auto step = j.find("step");
    if (step != j.end()) {
        if (!step->is_string())
            co_return std::nullopt;
        check.step = QString::fromStdString(step->get<std::string>());
    }
    const auto error = j.find("error");
    if (error != j.end() && !error->is_null()) {
        if (!error->is_string())
            co_return std::nullopt;
        check.error = QString::fromStdString(error->get<std::string>());
    }
    co_return check;
}
