/*
 * Keeps the device's preferences in memory and stores them as one JSON object in a LocalStore.
 * load() sets the store and key, then apply() lays the decoded file over the members; toJson()
 * builds the same shape back. update() changes memory first, queues an outcome and waits on it,
 * while a single writeRounds() coroutine takes the queued outcomes in rounds, writes the whole
 * state once per round and wakes the waiters. Until load() has given a store, update() changes
 * only memory.
 */
#include "settings/app_settings.h"

#include "l10n/l10n_locale.h"
#include "platform/detach.h"
#include "platform/json.h"
#include "storage/local_store.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

const QStringList kLanguages{"en", "sv", "ar", "de", "es", "it",  "pt",
                             "da", "nb", "fi", "ur", "fa", "ckb", "ku"};

// true unless the value is exactly false
bool unlessFalse(const Json& file, const char* key) {
    // A missing key or a value of another type also gives true, so 0 or "false" as text reads as
    // true.
    const auto it = file.find(key);
    return !(it != file.end() && it->is_boolean() && !it->get<bool>());
}

// false unless the value is exactly true
bool onlyIfTrue(const Json& file, const char* key) {
    const auto it = file.find(key);
    return it != file.end() && it->is_boolean() && it->get<bool>();
}

// Any number truncated towards zero; one outside the signed 64-bit range reads 0, since
// converting it would be undefined.
int64_t truncatedId(const Json& number) {
    // Unsigned is tested first because is_number_integer() is true for unsigned numbers too, and
    // reading a large one as int64_t would wrap to a negative id.
    if (number.is_number_unsigned()) {
        const uint64_t value = number.get<uint64_t>();
        return value > uint64_t(std::numeric_limits<int64_t>::max()) ? 0 : int64_t(value);
    }
    if (number.is_number_integer())
        return number.get<int64_t>();
    const double value = std::trunc(number.get<double>());
    // -2^63 is exact as a double; 2^63 is the first value past the range.
    constexpr double low = -9223372036854775808.0;
    // Negated so that NaN, which fails both comparisons, also reads 0. A value of -2.7 arrives
    // here as -2 and passes.
    if (!(value >= low && value < -low))
        return 0;
    return int64_t(value);
}

AppSettings::AccountValues accountValuesOf(const Json& object) {
    AppSettings::AccountValues values;
    const auto shown = object.find("reels_shown_up_to");
    // Null counts as missing and leaves 0; a string or other non-number throws. The values are
    // built in a local, so a throw never hands back a half-read slot.
    if (shown != object.end() && !shown->is_null()) {
        if (!shown->is_number())
            throw std::invalid_argument("reels_shown_up_to");
        values.reelsShownUpTo = truncatedId(*shown);
    }
    const auto profile = object.find("reels_profile");
    if (profile != object.end() && profile->is_string() && !profile->get<std::string>().empty())
        values.reelsProfile = QString::fromStdString(profile->get<std::string>());
    return values;
}

Json accountValuesJson(const AppSettings::AccountValues& values) {
    Json out = Json::object();
    out["reels_shown_up_to"] = values.reelsShownUpTo;
    // An unset profile is written as null, which accountValuesOf() reads back as unset because it
    // accepts only a non-empty string.
    out["reels_profile"] = values.reelsProfile ? Json(*values.reelsProfile) : Json(nullptr);
    return out;
}

} // namespace

AppSettings::AppSettings(QObject* parent)
    : QObject(parent) {
    accounts_[QStringLiteral("0")] = {};
}

// A writeRounds() still waiting for the store holds its own copy of this flag and stops using the
// members once it reads false.
AppSettings::~AppSettings() {
    *alive_ = false;
}

std::optional<Locale> AppSettings::locale() const {
    if (!language)
        return std::nullopt;
    return Locale(*language);
}

AppSettings::AccountValues& AppSettings::valuesOf(const QString& slot) {
    // Inserts defaults for an unknown slot, so even a read makes hasValues() true. The reference
    // dies when forgetAccount() erases the slot or apply() clears the map.
    return accounts_[slot];
}

void AppSettings::forgetAccount(const QString& slot) {
    if (slot == QLatin1String("0"))
        accounts_[slot] = {};
    else
        accounts_.erase(slot);
}

void AppSettings::apply(const Json& file) {
    if (!file.is_object())
        throw std::invalid_argument("not an object");
    // From here to the wallpaper, a missing key keeps the member's present value. Each member is
    // assigned as soon as it is read, so a bad text_scale throws with theme, accent and language
    // already replaced.
    if (const auto it = file.find("theme"); it != file.end()) {
        const QString name = it->is_string() ? QString::fromStdString(it->get<std::string>()) : "";
        theme = (name == "light" || name == "dark") ? name : QStringLiteral("system");
    }
    if (const auto it = file.find("accent"); it != file.end())
        accent = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                 : QStringLiteral("varnok");
    if (const auto it = file.find("language"); it != file.end()) {
        const QString code = it->is_string() ? QString::fromStdString(it->get<std::string>()) : "";
        language = kLanguages.contains(code) ? std::optional<QString>(code) : std::nullopt;
    }
    if (const auto it = file.find("text_scale"); it != file.end()) {
        if (!it->is_number() && !it->is_null())
            throw std::invalid_argument("text_scale");
        const double scale = it->is_number() ? it->get<double>() : 1.0;
        // Only these four steps are accepted, without rounding to the nearest: 1.2 becomes 1.0,
        // not 1.15.
        textScale = (scale == 0.85 || scale == 1.0 || scale == 1.15 || scale == 1.3) ? scale : 1.0;
    }
    if (const auto it = file.find("wallpaper"); it != file.end()) {
        const bool integer = it->is_number_integer();
        // An unsigned number above the int64_t range turns negative here and so fails the range
        // check below. A float such as 3.0 is no integer and gives 0 as well.
        const int64_t value = integer ? it->get<int64_t>() : 0;
        wallpaper = (integer && value >= 0 && value <= 6) ? int(value) : 0;
    }
    // Unlike the keys above, a missing switch goes back to its default instead of keeping its
    // present value.
    animatedEmoji = unlessFalse(file, "animated_emoji");
    powerSaving = onlyIfTrue(file, "power_saving");
    messageSounds = unlessFalse(file, "message_sounds");
    ringtone = unlessFalse(file, "ringtone");
    vibrate = unlessFalse(file, "vibrate");
    autoPhotos = unlessFalse(file, "auto_photos");
    appLock = onlyIfTrue(file, "app_lock");
    fullScreenAsked = onlyIfTrue(file, "full_screen_asked");
    // The old slots go before the new ones are read. If a value then throws, only the slots read
    // so far exist, and valuesOf() creates others with defaults on demand.
    accounts_.clear();
    accounts_[QStringLiteral("0")] = accountValuesOf(file);
    const auto others = file.find("accounts");
    if (others == file.end() || !others->is_object())
        return;
    for (auto it = others->begin(); it != others->end(); ++it) {
        // Slot "0" has its values at the top level of the file, so an entry of that name here must
        // not replace them.
        if (it.key() == "0" || !it.value().is_object())
            continue;
        accounts_[QString::fromStdString(it.key())] = accountValuesOf(it.value());
    }
}

Json AppSettings::toJson() {
    Json out = Json::object();
    out["theme"] = theme;
    out["accent"] = accent;
    out["language"] = language ? Json(*language) : Json(nullptr);
    out["text_scale"] = textScale;
    out["wallpaper"] = wallpaper;
    out["animated_emoji"] = animatedEmoji;
    out["power_saving"] = powerSaving;
    out["message_sounds"] = messageSounds;
    out["ringtone"] = ringtone;
    out["vibrate"] = vibrate;
    out["auto_photos"] = autoPhotos;
    out["app_lock"] = appLock;
    out["full_screen_asked"] = fullScreenAsked;
    // valuesOf() may insert slot "0", which is why toJson() is not const.
    const Json zero = accountValuesJson(valuesOf(QStringLiteral("0")));
    out["reels_shown_up_to"] = zero["reels_shown_up_to"];
    out["reels_profile"] = zero["reels_profile"];
    Json others = Json::object();
    for (const auto& [slot, values] : accounts_)
        if (slot != QLatin1String("0"))
            others[slot.toStdString()] = accountValuesJson(values);
    out["accounts"] = std::move(others);
    return out;
}

QCoro::Task<void> AppSettings::load(std::shared_ptr<LocalStore> store, QString key) {
    // Set before the read, so later updates have a target even when the file is missing or
    // unreadable.
    store_ = store;
    key_ = key;
    std::optional<Bytes> bytes;
    try {
        bytes = co_await store->read(key);
    } catch (...) {
    }
    if (bytes) {
        try {
            const std::optional<Json> file = parseValue(*bytes);
            if (file)
                apply(*file);
        } catch (...) {
            // What was applied before the fault stays; the rest keeps its earlier value.
        }
    }
    emit changed();
}

QCoro::Task<void> AppSettings::update(std::function<void(AppSettings&)> change, bool notify) {
    if (change)
        change(*this);
    if (notify)
        emit changed();
    if (!store_)
        co_return;
    auto outcome = std::make_shared<SettingsWriteOutcome>();
    // Queued before the writer starts, since writeRounds() ends at once when it finds nothing
    // waiting. A running writer finds the entry on its next pass.
    waiting_.push_back(outcome);
    if (!writing_) {
        writing_ = true;
        detach(nullptr, writeRounds(), QStringLiteral("settings write"));
    }
    // The write may already have finished inside the detach() call. Its signal would then be past,
    // and waiting for it would never end.
    if (!outcome->done)
        co_await qCoro(outcome.get(), &SettingsWriteOutcome::finished);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

QCoro::Task<void> AppSettings::writeRounds() {
    const std::shared_ptr<bool> alive = alive_;
    while (*alive && !waiting_.empty()) {
        // The state now holds every waiting change; later ones go to the next round.
        std::vector<std::shared_ptr<SettingsWriteOutcome>> round = std::move(waiting_);
        waiting_.clear();
        const Bytes bytes = dumpCompact(toJson());
        // This copy keeps the store alive through the write even if the settings are destroyed
        // meanwhile.
        const std::shared_ptr<LocalStore> store = store_;
        std::exception_ptr error;
        try {
            co_await store->write(key_, bytes);
        } catch (...) {
            error = std::current_exception();
        }
        for (const auto& outcome : round) {
            // Both fields are set before the signal, because the woken update() reads the error.
            // One failed write fails every update of its round.
            outcome->error = error;
            outcome->done = true;
            emit outcome->finished();
        }
    }
    // Cleared only after the loop found the queue empty, so there is never a second writer beside
    // this one.
    if (*alive)
        writing_ = false;
}
