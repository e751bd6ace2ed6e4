/*
 * Runs the backups of one account: it decides when one is due, makes and sends it, keeps the key
 * and the settings, and restores from a file. A backup is planned, written to a file in the work
 * folder and then uploaded or saved, and its time and size are recorded after that. A restore
 * reads the header, makes the key, verifies the file and only then imports through the engine.
 * `running_` and `restoring_` keep out a second backup or restore. load() has to come before
 * either, because it deletes the working files they use.
 */
#include "backup/backup_service.h"

#include "backup/backup_contents.h"
#include "backup/backup_keys.h"
#include "backup/device_backup_files.h"
#include "chat/chat_engine.h"
#include "chat/chat_errors.h"
#include "media/private_temp.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/harness.h"
#include "platform/json.h"
#include "settings/app_settings.h"
#include "storage/argument_error.h"
#include "storage/secure_values.h"
#include "storage/slot_names.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace {

const SystemClock& backupSystemClock() {
    static const SystemClock clock;
    return clock;
}

// These names are stored in the state entry and read back by whereNamed; after a rename, older
// entries lose their last place.
const char* whereName(BackupWhere w) {
    return w == BackupWhere::server ? "server" : "file";
}

std::optional<BackupWhere> whereNamed(const QString& name) {
    if (name == QLatin1String("server"))
        return BackupWhere::server;
    if (name == QLatin1String("file"))
        return BackupWhere::file;
    return std::nullopt;
}

Json timeOrNull(const std::optional<Time>& t) {
    return t ? Json(isoUtc(*t).toStdString()) : Json(nullptr);
}

// A missing or unreadable time reads as none, so a damaged entry does not stop load(); without
// server_at an automatic backup is simply due at once.
std::optional<Time> timeOf(const Json& j, const char* key) {
    const auto text = getString(j, key);
    const auto t = text ? parseIso(*text) : std::nullopt;
    return t ? std::optional<Time>(t->toUtc()) : std::nullopt;
}

// Goes through UTF-16, because on Windows a narrow string would be read in the local code page and
// names outside it would break.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// Strictly inside `folder`, by path components after canonicalising both, never by text
// prefix: "backup_work-s1" holds nothing of "backup_work-s10".
bool liesInside(const QString& file, const QString& folder) {
    std::error_code error;
    const auto base = std::filesystem::weakly_canonical(fsPath(folder), error);
    if (error)
        return false;
    // The file's own name is kept as it is: a link inside the folder is the link, not its
    // target.
    const auto given = fsPath(file);
    const auto parent = std::filesystem::weakly_canonical(given.parent_path(), error);
    // A last name of ".." would lead back out of the parent just made canonical, and a path ending
    // in a slash names no file.
    if (error || !given.has_filename() || given.filename() == ".." || given.filename() == ".")
        return false;
    const auto full = parent / given.filename();
    // Walks both paths together. For /w/s1 and /w/s1/a.part the folder's parts all match and
    // "a.part" is left over, so the file is inside. /w/s10/a.part differs at the third part, and
    // /w/s1 itself leaves nothing over.
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty())
            continue;
        if (f == full.end() || *f != *b)
            return false;
    }
    return f != full.end();
}

// A fresh "staging-<micros>" folder, made exclusively; a taken name moves to the next
// microsecond.
QString makeStagingFolder(const QString& work, int64_t micros) {
    for (int attempt = 0; attempt < 1000; ++attempt, ++micros) {
        const QString path = QDir(work).filePath(QStringLiteral("staging-%1").arg(micros));
        std::error_code error;
        // False without an error means that the folder exists already, so the next number is
        // tried; a real failure sets `error` and ends the search.
        if (std::filesystem::create_directory(fsPath(path), error)) {
            std::filesystem::permissions(fsPath(path), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            return path;
        }
        if (error)
            throw std::runtime_error("cannot make the staging folder");
    }
    throw std::runtime_error("cannot make the staging folder");
}

// Errors are dropped, so that cleaning up never replaces the outcome of a restore; a folder left
// behind goes at the next load().
void removeTree(const QString& path) {
    std::error_code error;
    std::filesystem::remove_all(fsPath(path), error);
}

void removeFile(const QString& path) {
    // The path is empty when a backup failed before it had reserved a file.
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

// The names are the stored form of a schedule. backupScheduleNamed compares against this same
// function, so writing and reading cannot drift apart.
const char* backupScheduleName(BackupSchedule s) {
    switch (s) {
    case BackupSchedule::daily:
        return "daily";
    case BackupSchedule::weekly:
        return "weekly";
    case BackupSchedule::monthly:
        return "monthly";
    case BackupSchedule::off:
        return "off";
    }
    return "weekly";
}

std::optional<BackupSchedule> backupScheduleNamed(const QString& name) {
    // A new schedule has to be added to this list too, or its stored name is not found and load()
    // falls back to weekly.
    for (const auto s : {BackupSchedule::daily, BackupSchedule::weekly, BackupSchedule::monthly,
                         BackupSchedule::off})
        if (name == QLatin1String(backupScheduleName(s)))
            return s;
    return std::nullopt;
}

// Fixed spans and not calendar steps: a monthly backup made on 31 January is due again on 2 March
// in a common year. `off` has no interval, so callers must rule it out before they dereference.
std::optional<std::chrono::hours> backupInterval(BackupSchedule s) {
    switch (s) {
    case BackupSchedule::daily:
        return std::chrono::hours(24);
    case BackupSchedule::weekly:
        return std::chrono::hours(24 * 7);
    case BackupSchedule::monthly:
        return std::chrono::hours(24 * 30);
    case BackupSchedule::off:
        return std::nullopt;
    }
    return std::nullopt;
}

// Uses the local date, so the name fits the user's calendar. Padding makes names sort by day, as
// in varnok-backup-2024-03-05.varnokbackup; two backups on one day get the same name.
QString backupFileName(Time now) {
    const QDate day = toLocalDateTime(now).date();
    return QStringLiteral("varnok-backup-%1-%2-%3.varnokbackup")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Leaves client_ null: serverBackup() then gives nothing and downloadServerBackup() throws
// StateError.
BackupService::BackupService(QObject* parent)
    : QObject(parent) {}

BackupService::BackupService(std::unique_ptr<HttpBackupApi> client, ChatEngine* engine,
                             AppSettings* settings, QString slot, SecureValues* secure,
                             QString workFolder, BackupServiceParts parts, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , engine_(engine)
    , settings_(settings)
    , slot_(std::move(slot))
    , secure_(secure)
    , workFolder_(std::move(workFolder))
    , parts_(std::move(parts)) {
    // Reads parts_, since `parts` has been moved from by now. A value given there wins over
    // callsHere().
    backsUpHere_ = parts_.backsUpHere.value_or(callsHere());
    // runIfDue calls this without a null check, so there must always be one.
    if (!parts_.connectivity)
        parts_.connectivity = std::make_shared<SystemConnectivity>();
}

BackupService::~BackupService() = default;

Time BackupService::now() const {
    return (parts_.clock ? *parts_.clock : backupSystemClock()).now().toUtc();
}

// --- state ---------------------------------------------------------------------------------

bool BackupService::automatic() const {
    // The schedule concerns server copies alone; saving to a file happens only when backUpNow is
    // asked for it.
    return key_ && backsUpHere_ && server_ && schedule_ != BackupSchedule::off;
}

std::optional<Time> BackupService::nextDue() const {
    if (!automatic())
        return std::nullopt;
    // With no server copy yet, the first one is due at once. The count runs from serverAt_ and not
    // lastAt_, so saving a file by hand does not put off the server copy.
    if (!serverAt_)
        return now();
    // automatic() has ruled out `off`, the one schedule without an interval, so the dereference
    // holds.
    return *serverAt_ + *backupInterval(schedule_);
}

bool BackupService::isDue() const {
    const auto next = nextDue();
    // The exact due instant already counts as due.
    return next && !(now().micros < next->micros);
}

// The names must match those read in restoreAppChatSettings. Without settings the plain defaults
// are written.
Json BackupService::appChatSettings() const {
    Json app = Json::object();
    app["text_scale"] = settings_ ? settings_->textScale : 1.0;
    app["wallpaper"] = settings_ ? settings_->wallpaper : 0;
    app["animated_emoji"] = settings_ ? settings_->animatedEmoji : true;
    return app;
}

// Holds no key: that has its own entry, written by keep(). load() reads the same names, and a null
// comes back as no value.
QString BackupService::stateEntry() const {
    Json j = Json::object();
    j["server"] = server_;
    j["attachments"] = attachments_;
    j["wifi_only"] = wifiOnly_;
    j["schedule"] = backupScheduleName(schedule_);
    j["last_at"] = timeOrNull(lastAt_);
    j["last_size"] = lastSize_ ? Json(*lastSize_) : Json(nullptr);
    j["last_where"] = lastWhere_ ? Json(whereName(*lastWhere_)) : Json(nullptr);
    j["server_at"] = timeOrNull(serverAt_);
    return QString::fromUtf8(dumpCompact(j));
}

void BackupService::resetFields() {
    key_.reset();
    server_ = true;
    attachments_ = false;
    wifiOnly_ = false;
    schedule_ = BackupSchedule::weekly;
    lastAt_.reset();
    lastSize_.reset();
    lastWhere_.reset();
    serverAt_.reset();
    lastError_ = nullptr;
}

void BackupService::removeLeftovers() {
    // A crash mid-backup or mid-restore leaves these; none is valid in a new process.
    const QDir work(workFolder_);
    if (workFolder_.isEmpty() || !work.exists())
        return;
    // The prefixes are those given in backUpNow and downloadServerBackup; a working file under a
    // new prefix must be added here or it stays for good.
    for (const QString& name :
         work.entryList({QStringLiteral("out-*.part"), QStringLiteral("restore-*.part")},
                        QDir::Files | QDir::System | QDir::Hidden))
        QFile::remove(work.filePath(name));
    for (const QString& name :
         work.entryList({QStringLiteral("staging-*")},
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden))
        removeTree(work.filePath(name));
}

QCoro::Task<void> BackupService::load() {
    removeLeftovers();
    if (!secure_) {
        emit changed();
        co_return;
    }
    auto readingKey = secure_->read(SlotNames::backupKey(slot_));
    const std::optional<QString> keyText = co_await std::move(readingKey);
    if (keyText) {
        const auto value = parseValue(keyText->toUtf8());
        try {
            if (value && value->is_object())
                key_ = BackupKey::fromJson(*value);
        } catch (const std::exception&) {
            // A damaged key entry reads as no key, which means backup is off, and the settings
            // below are still loaded.
            key_.reset();
        }
    }
    auto readingState = secure_->read(SlotNames::backupState(slot_));
    const std::optional<QString> stateText = co_await std::move(readingState);
    const auto state = stateText ? parseValue(stateText->toUtf8()) : std::nullopt;
    if (state && state->is_object()) {
        const Json& j = *state;
        // Each switch falls back to its own default: `server` is on unless the entry says false,
        // while the next two are off unless it says true.
        server_ = getBool(j, "server") != std::optional<bool>(false);
        attachments_ = exactlyTrue(j, "attachments");
        wifiOnly_ = exactlyTrue(j, "wifi_only");
        schedule_ = backupScheduleNamed(getString(j, "schedule").value_or(QString()))
                        .value_or(BackupSchedule::weekly);
        lastAt_ = timeOf(j, "last_at");
        // A size stored as a float, such as 1048576.0, is cut to a whole number; anything that is
        // not a number is ignored.
        const auto size = j.find("last_size");
        if (size != j.end() && size->is_number())
            lastSize_ = size->is_number_float() ? static_cast<qint64>(size->get<double>())
                                                : size->get<qint64>();
        lastWhere_ = whereNamed(getString(j, "last_where").value_or(QString()));
        serverAt_ = timeOf(j, "server_at");
    }
    emit changed();
}

QCoro::Task<void> BackupService::save() {
    // The signal follows the write, so a write that throws sends none. The fields have been
    // changed by then, since the entry is built from them.
    auto writing = secure_->write(SlotNames::backupState(slot_), stateEntry());
    co_await std::move(writing);
    emit changed();
}

QCoro::Task<void> BackupService::keep(BackupKey key) {
    // key_ changes only after the write has succeeded, so a failed write leaves the old key in
    // use. No signal is sent here; the callers see to that.
    auto writing =
        secure_->write(SlotNames::backupKey(slot_), QString::fromUtf8(dumpCompact(key.toJson())));
    co_await std::move(writing);
    key_ = std::move(key);
}

// Runs after keep() when backup is turned on. Server copies start switched on only where this
// device makes backups; the attachment and Wi-Fi choices stay as they are.
QCoro::Task<void> BackupService::defaults() {
    server_ = backsUpHere_;
    schedule_ = BackupSchedule::weekly;
    lastError_ = nullptr;
    auto saving = save();
    co_await std::move(saving);
}

// --- backing up ----------------------------------------------------------------------------

QCoro::Task<bool> BackupService::runIfDue() {
    // Counts every call, also those that find nothing to do.
    ++dueChecks_;
    if (!isDue() || running_)
        co_return false;
    if (wifiOnly_) {
        bool onWifi = false;
        try {
            auto asking = parts_.connectivity->onWifiOrEthernet();
            onWifi = co_await std::move(asking);
        } catch (...) {
            // If the question itself fails, the answer is taken as no, so a Wi-Fi-only backup
            // never goes out on a guess.
            onWifi = false;
        }
        if (!onWifi)
            co_return false;
    }
    try {
        // backUpNow tests running_ and the key again, which matters because either may have
        // changed while the network was being asked.
        auto backing = backUpNow(BackupWhere::server);
        const bool done = co_await std::move(backing);
        co_return done;
    } catch (...) {
        // A scheduled run keeps its error instead of throwing it; the next backup that succeeds
        // clears it.
        lastError_ = std::current_exception();
    }
    emit changed();
    co_return false;
}

QCoro::Task<bool> BackupService::backUpNow(BackupWhere where) {
    if (!key_ || !backsUpHere_)
        throw StateError(QStringLiteral("backup is off"));
    if (running_)
        co_return false;
    // Set before the first co_await, so that a second call during any of the waits below finds it.
    // Errors after this point are caught, because the flag has to be cleared again.
    running_ = true;
    emit changed();
    QString temp;
    std::exception_ptr failure;
    bool saved = true;
    try {
        if (!ensurePrivateFolder(workFolder_))
            throw std::runtime_error("cannot make the backup work folder");
        const auto reserved = reserveTempFile(workFolder_, QStringLiteral("part"), std::nullopt,
                                              QStringLiteral("out-"));
        if (!reserved)
            throw std::runtime_error("cannot make the backup file");
        temp = *reserved;
        // One instant for the plan, the file name and the stored times. As it is taken before the
        // long steps, a slow upload does not push the next due time back.
        const Time at = now();
        auto planning = planBackup(engine_, appChatSettings(), attachments_, at);
        BackupPlan plan = co_await std::move(planning);
        auto writing = writeBackup(*key_, temp, std::move(plan.parts), parts_.cipher);
        const uint64_t length = co_await std::move(writing);
        if (where == BackupWhere::server) {
            auto uploading = client_->upload(temp, static_cast<qint64>(length));
            const RemoteBackup sent = co_await std::move(uploading);
            serverAt_ = at;
            lastSize_ = sent.size;
        } else {
            if (!parts_.files)
                throw StateError(QStringLiteral("no file saving here"));
            auto saving = parts_.files->save(temp, backupFileName(at));
            saved = co_await std::move(saving);
            if (saved)
                lastSize_ = static_cast<qint64>(length);
        }
        // When the file was not saved, the record of the last backup stays as it was and the
        // caller gets false.
        if (saved) {
            lastAt_ = at;
            lastWhere_ = where;
            lastError_ = nullptr;
            auto storing = save();
            co_await std::move(storing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike. Clearing the flag has to come before the rethrow,
    // or no later backup could start.
    running_ = false;
    emit changed();
    removeFile(temp);
    if (failure)
        std::rethrow_exception(failure);
    co_return saved;
}

// --- keys ----------------------------------------------------------------------------------

QCoro::Task<void> BackupService::turnOnWithCode(QString code) {
    BackupKey key = keyFromCode(code); // a malformed code fails here, before anything is stored
    // The key is stored before the settings, so if this write fails nothing else has changed.
    auto keeping = keep(std::move(key));
    co_await std::move(keeping);
    auto setting = defaults();
    co_await std::move(setting);
}

// The length is checked before the slow derivation starts. The salt is new each time, so turning
// backup on again with the same password still gives another key.
QCoro::Task<void> BackupService::turnOnWithPassword(QString password) {
    if (passwordTooShort(password))
        throw ArgumentError(QStringLiteral("password"), QStringLiteral("password too short"),
                            QString());
    auto deriving = keyFromPassword(password, KdfParams::argon2id());
    BackupKey key = co_await std::move(deriving);
    auto keeping = keep(std::move(key));
    co_await std::move(keeping);
    auto setting = defaults();
    co_await std::move(setting);
}

// A password wins when both are given, and neither is an error. The old key stays in use until the
// new one has been derived and stored.
QCoro::Task<void> BackupService::changeKey(std::optional<QString> code,
                                           std::optional<QString> password) {
    BackupKey key;
    if (password) {
        if (passwordTooShort(*password))
            throw ArgumentError(QStringLiteral("password"), QStringLiteral("password too short"),
                                QString());
        auto deriving = keyFromPassword(*password, KdfParams::argon2id());
        key = co_await std::move(deriving);
    } else {
        if (!code)
            throw ArgumentError(QStringLiteral("code"), QStringLiteral("no key given"), QString());
        key = keyFromCode(*code);
    }
    auto keeping = keep(std::move(key));
    co_await std::move(keeping);
    emit changed();
    // Without a known server copy there is nothing to replace, and the next backup uses the new
    // key anyway.
    if (server_ && serverAt_) {
        // The server copy must be readable with the new key at once.
        try {
            auto backing = backUpNow(BackupWhere::server);
            co_await std::move(backing);
        } catch (...) {
            // The new key is already stored, so a failed upload does not undo the change: the
            // error is kept and the call still succeeds.
            lastError_ = std::current_exception();
        }
        emit changed();
    }
}

QCoro::Task<void> BackupService::turnOff() {
    // The server copy goes first. If that fails, key and settings are still there and turning off
    // can be tried again, whereas the other order could leave a copy behind with backup shown as
    // off. A device that makes no backups leaves the server copy alone.
    if (backsUpHere_) {
        auto deleting = client_->remove();
        co_await std::move(deleting);
    }
    auto removingKey = secure_->remove(SlotNames::backupKey(slot_));
    co_await std::move(removingKey);
    auto removingState = secure_->remove(SlotNames::backupState(slot_));
    co_await std::move(removingState);
    // The fields are cleared last, so a failed removal above does not make backup look off.
    resetFields();
    emit changed();
}

QCoro::Task<void> BackupService::setServer(bool on) {
    if (!on) {
        auto deleting = client_->remove(); // a failure stops here: nothing changes
        co_await std::move(deleting);
        serverAt_.reset();
        // The last_ fields describe the newest backup of either kind. They go only if that was the
        // server copy just deleted; a newer file backup stays on record.
        if (lastWhere_ == BackupWhere::server) {
            lastSize_.reset();
            lastAt_.reset();
            lastWhere_.reset();
        }
    }
    server_ = on;
    auto saving = save();
    co_await std::move(saving);
}

QCoro::Task<void> BackupService::setAttachments(bool on) {
    // Not a coroutine: the field changes during the call, and the task handed back is that of
    // save(), which writes the entry and sends the signal. The next two setters work the same way.
    attachments_ = on;
    return save();
}

QCoro::Task<void> BackupService::setWifiOnly(bool on) {
    wifiOnly_ = on;
    return save();
}

QCoro::Task<void> BackupService::setSchedule(BackupSchedule schedule) {
    // nextDue() counts from the last server copy with the new interval, so going from monthly to
    // daily can make a backup due at once.
    schedule_ = schedule;
    return save();
}

// --- restore -------------------------------------------------------------------------------

QCoro::Task<std::optional<RemoteBackup>> BackupService::serverBackup() {
    if (!client_)
        co_return std::nullopt; // a service without a server
    auto asking = client_->info();
    std::optional<RemoteBackup> copy = co_await std::move(asking);
    co_return copy;
}

// The returned file is the caller's to give to discard() after use; otherwise it stays until the
// next load(). A failed download removes its own partial file before the error goes on.
QCoro::Task<QString> BackupService::downloadServerBackup() {
    if (!client_)
        throw StateError(QStringLiteral("no backup server"));
    if (!ensurePrivateFolder(workFolder_))
        throw std::runtime_error("cannot make the backup work folder");
    const auto reserved = reserveTempFile(workFolder_, QStringLiteral("part"), std::nullopt,
                                          QStringLiteral("restore-"));
    if (!reserved)
        throw std::runtime_error("cannot make the download file");
    const QString file = *reserved;
    std::exception_ptr failure;
    try {
        auto downloading = client_->download(file);
        co_await std::move(downloading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeFile(file);
        std::rethrow_exception(failure);
    }
    co_return file;
}

// Reads the header alone, so a caller can learn whether to ask for a code or a password before any
// key exists.
QCoro::Task<BackupKdf> BackupService::needs(QString file) {
    co_return readBackupHeader(file).params.kdf;
}

void BackupService::discard(const QString& file) {
    // restore() also takes files that were picked elsewhere. Those are not working files and must
    // stay, so a path outside the work folder is ignored.
    if (file.isEmpty() || workFolder_.isEmpty() || !liesInside(file, workFolder_))
        return;
    std::error_code error;
    std::filesystem::remove(fsPath(file), error); // a link goes, never its target
}

// Each value is checked alone, and one that is missing or out of range leaves the current setting
// as it is while the others still apply.
QCoro::Task<void> BackupService::restoreAppChatSettings(Json app) {
    if (!settings_ || !app.is_object() || app.empty())
        co_return;
    std::optional<double> scale;
    if (const auto it = app.find("text_scale"); it != app.end() && it->is_number()) {
        const double v = it->get<double>();
        // Only these four scales are taken: 1.15 is applied, 1.2 is ignored.
        for (const double allowed : {0.85, 1.0, 1.15, 1.3})
            if (v == allowed)
                scale = v;
    }
    std::optional<int> wallpaper;
    if (const auto it = app.find("wallpaper"); it != app.end() && it->is_number_integer()) {
        const auto v = it->get<int64_t>();
        // Compared as 64 bits before the cast, or 4294967298 could turn into 2 and pass.
        if (v >= 0 && v <= 6)
            wallpaper = static_cast<int>(v);
    }
    const std::optional<bool> animated = getBool(app, "animated_emoji");
    auto updating = settings_->update([scale, wallpaper, animated](AppSettings& s) {
        if (scale)
            s.textScale = *scale;
        if (wallpaper)
            s.wallpaper = *wallpaper;
        if (animated)
            s.animatedEmoji = *animated;
    });
    co_await std::move(updating);
}

// Tests the wait, the header, the key, the chunks and the account, in this order, before the
// engine is given anything. Any failure is thrown, so a result means that the import went through.
QCoro::Task<RestoreResult> BackupService::restore(QString file, QString secret, Progress progress) {
    if (restoring_)
        throw StateError(QStringLiteral("restore is running"));
    restoring_ = true;
    // Clears the flag on every way out, be it a return, a throw or a dropped coroutine, whose
    // locals are destroyed with it.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{restoring_};

    // Comes before the key is tried, so a call made during the wait neither costs a derivation nor
    // counts as another failure.
    const auto wait = throttle_.waitLeft(now());
    if (wait.count() > 0)
        throw RestoreWait(wait);
    const BackupHeader header = readBackupHeader(file);
    std::optional<OpenedBackup> opened;
    std::exception_ptr refused;
    try {
        auto keying = keyForHeader(header, secret);
        const BackupKey key = co_await std::move(keying);
        auto opening = OpenedBackup::open(file, key, parts_.cipher);
        OpenedBackup backup = co_await std::move(opening);
        opened.emplace(std::move(backup));
    } catch (const BackupRefused& e) {
        // Only a wrong key counts as a failed try; other refusals say nothing about what was
        // typed.
        if (e.problem() == BackupProblem::wrongKey)
            throttle_.failed(now());
        refused = std::current_exception();
    }
    if (refused)
        std::rethrow_exception(refused);
    // Reached only with an opened file, so the key was right and earlier failures are forgotten.
    throttle_.reset();

    const uint64_t total = header.total;
    // The file is read twice and each pass fills half of the progress. With a total of 100, this
    // one reports up to 100 of 200 and the reading below goes on from 100 to 200. Verifying first
    // means that a damaged file is refused before anything is unpacked.
    auto verifying = opened->verify([&progress, total](uint64_t d, uint64_t) {
        if (progress)
            progress(d, 2 * total);
    });
    co_await std::move(verifying);

    // A picked file may come before anything made the work folder.
    if (!ensurePrivateFolder(workFolder_))
        throw std::runtime_error("cannot make the backup work folder");
    const QString staging = makeStagingFolder(workFolder_, now().micros);
    std::exception_ptr failure;
    int imported = 0;
    try {
        auto chunks = opened->chunks([&progress, total](uint64_t d, uint64_t) {
            if (progress)
                progress(total + d, 2 * total);
        });
        auto reading = readBackupContents(*chunks, total, staging);
        BackupContents contents = co_await std::move(reading);
        // Nothing of another account's backup reaches the engine. One that names no account
        // is taken: only the right backup key opened it.
        if (contents.account && *contents.account != engine_->accountId())
            throw OtherAccountBackup();
        auto importing = engine_->importBackup(
            std::move(contents.threads), std::move(contents.files), std::move(contents.mine), now(),
            std::move(contents.others), {}, std::move(contents.plain));
        imported = co_await std::move(importing);
        // Preferences and app settings follow the import, so a failed import leaves them
        // untouched.
        if (contents.prefs.is_object() && !contents.prefs.empty()) {
            auto prefs = engine_->restorePrefs(contents.prefs);
            co_await std::move(prefs);
        }
        auto app = restoreAppChatSettings(contents.app);
        co_await std::move(app);
    } catch (...) {
        failure = std::current_exception();
    }
    // Has to wait until the import has ended, since the contents were read with this folder as
    // their place; it runs after a failure too.
    removeTree(staging);
    if (failure)
        std::rethrow_exception(failure);
    co_return RestoreResult{imported};
}
