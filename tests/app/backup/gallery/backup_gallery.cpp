// Shows one backup screen in a real 1280 x 720 window, for screenshots:
// backup_gallery <state> [language] [dark]. Runs until the window is closed.

#include "api/http_backup_api.h"
#include "backup/backup_format.h"
#include "backup/backup_key_setup_page.h"
#include "backup/backup_keys.h"
#include "backup/backup_part.h"
#include "backup/backup_service.h"
#include "backup/chat_backup_page.h"
#include "backup/device_backup_files.h"
#include "backup/restore_page.h"
#include "chat/chat_engine.h"
#include "chat_world.h"
#include "kit/await.h"
#include "kit/fake_secure_values.h"
#include "kit/first_frame.h"
#include "kit/gallery_app.h"
#include "kit/manual_clock.h"
#include "kit/temp_dir.h"
#include "l10n/l10n_locale.h"
#include "l10n/plus/plus_l10n.h"
#include "l10n/shell/shell_l10n.h"
#include "platform/connectivity.h"
#include "platform/detach.h"
#include "platform/time.h"
#include "settings/app_settings.h"
#include "shell/app_mount.h"
#include "shell/shell_types.h"
#include "storage/slot_names.h"
#include "theme/tokens.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <map>
#include <memory>

using namespace chattest;

// Named, not anonymous: the galleries share compile batches.
namespace backup_gallery {

// The 64 digits of fixtureCode() in sixteen groups of four. Turning backup on, sealing the picked
// files and typing the code on the restore page share this one text, so a restore here meets the
// key its file was written under.
const QString kGalleryCode = QStringLiteral(
    "1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1234 5678 9012 3456 7890 1269");

// Never answers: the step the state shows stays where it is.
QCoro::Task<void> neverAnswers() {
    // The timer runs on real time, not on the World's ManualClock, so moving that clock ahead by
    // days does not wake a held step. Only after a full day would the caller go on past its
    // co_await.
    co_await QCoro::sleepFor(std::chrono::hours(24));
}

// The server copy in memory; uploads, downloads or the size can be made to wait or refuse.
class GalleryBackupApi : public HttpBackupApi {
public:
    // The base class gets a loopback address and a fixed token only because its constructor asks
    // for them; the four overrides below answer from memory and do not call it. The clock is kept
    // by reference and must outlive this object.
    GalleryBackupApi(Timers& timers, kit::ManualClock& clock)
        : HttpBackupApi(
              QStringLiteral("http://127.0.0.1:9"),
              []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); },
              timers, [&clock] { return clock.now(); })
        , clock_(clock) {}

    // Empty means the server holds no backup, which info() reports as nullopt. upload() fills it
    // and remove() empties it, while a restore state may set it directly.
    std::optional<QByteArray> copy;
    bool hangUpload = false;
    bool hangDownload = false;
    // When set, upload() throws before it reads the file, so a copy stored earlier stays as it
    // was. The value travels in the exception.
    std::optional<qint64> tooLarge;

    QCoro::Task<RemoteBackup> upload(QString file, qint64 size) override {
        // The flag is read once, as the call begins: set it before the upload starts, and only
        // after the uploads that have to finish.
        if (hangUpload)
            co_await neverAnswers();
        if (tooLarge)
            throw BackupTooLarge(*tooLarge);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        // At most `size` bytes are kept, and the reply repeats the caller's size rather than
        // measuring what was read.
        copy = f.read(size);
        co_return RemoteBackup{size, clock_.now()};
    }
    QCoro::Task<std::optional<RemoteBackup>> info() override {
        if (!copy)
            co_return std::nullopt;
        co_return RemoteBackup{copy->size(), clock_.now()};
    }
    QCoro::Task<void> download(QString file) override {
        if (hangDownload)
            co_await neverAnswers();
        QFile f(file);
        // Truncating first drops what an earlier download left behind; with no server copy the
        // file ends up empty.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (copy)
            f.write(*copy);
        co_return;
    }
    QCoro::Task<void> remove() override {
        copy.reset();
        co_return;
    }

private:
    kit::ManualClock& clock_;
};

// Chunks with a blank tag; opening chunk 4 can be held, so a restore stops part way.
class GalleryCipher : public ChunkCipher {
public:
    // Services hold this same object through World::cipher, so a state can switch it on after its
    // service has been built.
    bool holdFifth = false;
    QCoro::Task<Bytes> seal(Bytes, int64_t, Bytes, Bytes plain) const override {
        // Key, index and associated data are ignored, so this cipher itself never refuses a wrong
        // key. Each chunk still grows by 16 bytes, and open() cuts off the same 16.
        co_return plain + Bytes(16, '\0');
    }
    QCoro::Task<Bytes> open(Bytes, int64_t index, Bytes, Bytes sealed) const override {
        // Indexes count from zero, so index 4 is the fifth chunk; chunks 0 to 3 open at once.
        if (holdFifth && index == 4)
            co_await neverAnswers();
        co_return sealed.left(sealed.size() - 16);
    }
};

// Keeps the network question from holding back a backup in any state.
class WifiAlways : public Connectivity {
public:
    QCoro::Task<bool> onWifiOrEthernet() override { co_return true; }
};

// Holds what the page models point at. The order of members matters: `clock` comes before `me`,
// which is built with it, and both come before the services, as do the settings, values and texts,
// so they are destroyed after the services that use them.
struct World {
    explicit World(const QString& lang)
        : texts(lookupShellL10n(Locale(lang)))
        , plus(lookupPlusL10n(Locale(lang)))
        , lang(lang) {
        // Sets up the chat "dm", which sendTexts() needs, before any state runs.
        me.ready(direct(QStringLiteral("dm"), QStringLiteral("alice"), QStringLiteral("bob")));
    }

    // A fixed start time keeps the times on the screenshots equal from run to run.
    kit::ManualClock clock{parseIso(u"2026-12-14T09:41:00Z").value()};
    Device me{QStringLiteral("alice"), QStringLiteral("d1"), clock};
    kit::TempDir folders;
    kit::FakeSecureValues values;
    AppSettings settings;
    std::unique_ptr<ShellL10n> texts;
    std::unique_ptr<PlusL10n> plus;
    QString lang;
    // Not owned: it points into the service made last, and each makeFor() moves it on. Read or set
    // it before the next service is made if the earlier one is meant.
    GalleryBackupApi* api = nullptr;
    std::shared_ptr<GalleryCipher> cipher = std::make_shared<GalleryCipher>();
    std::optional<QString> picked;
    std::unique_ptr<BackupService> service;
    // Keeps replaced services alive, together with the api clients they own.
    std::vector<std::unique_ptr<BackupService>> earlier;

    std::unique_ptr<BackupService> make(bool here) {
        return makeFor(*me.engine, QStringLiteral("s1"), here);
    }

    // The slot names the work folder, so a second engine needs a slot of its own. The service
    // comes back already loaded, and a page built on it can read its state at once.
    std::unique_ptr<BackupService> makeFor(ChatEngine& engine, const QString& slot, bool here) {
        auto client = std::make_unique<GalleryBackupApi>(clock, clock);
        api = client.get();
        BackupServiceParts parts;
        parts.clock = &clock;
        parts.backsUpHere = here;
        parts.connectivity = std::make_shared<WifiAlways>();
        parts.cipher = cipher;
        // The first function always answers nothing. The second reads `picked` when it is called,
        // so a state can choose its file after the service has been made.
        parts.files = std::make_shared<DeviceBackupFiles>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            [this]() -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> answer = picked;
                co_return answer;
            });
        auto s =
            std::make_unique<BackupService>(std::move(client), &engine, &settings, slot, &values,
                                            folders.path(SlotNames::backupWork(slot)), parts);
        kit::await(s->load());
        return s;
    }

    void sendTexts(int n) {
        for (int i = 0; i < n; ++i)
            kit::await(
                me.engine->sendText(QStringLiteral("dm"), QStringLiteral("hello %1").arg(i)));
    }

    // A backup file written straight from `plain` under `key`.
    QString fileOf(const BackupKey& key, const Bytes& plain, const char* name) {
        const QString path = folders.path(QString::fromLatin1(name));
        // Sealed with the cipher the services open with; a file from another cipher would not come
        // back as `plain`.
        kit::await(writeBackup(key, path, {BackupPart::bytes(plain)}, cipher));
        return path;
    }

    QObject* backupPage(const QString& state) {
        // These two states show a device that does not make backups itself.
        const bool here = state != u"page-phone-only" && state != u"page-on-not-here";
        // A first service turns backup on against the same slot, settings and values that the
        // shown service then loads from, with `here` false.
        if (state == u"page-on-not-here") {
            earlier.push_back(make(true));
            kit::await(earlier.back()->turnOnWithCode(kGalleryCode));
        }
        service = make(here);
        // The remaining states start from a finished backup: turned on, three messages sent, one
        // upload stored in api->copy.
        if (state != u"page-off" && state != u"page-phone-only" && here) {
            kit::await(service->turnOnWithCode(kGalleryCode));
            sendTexts(3);
            kit::await(service->backUpNow(BackupWhere::server));
        }
        ChatBackupPage::Deps deps;
        deps.localeName = lang;
        auto* page = new ChatBackupPage(service.get(), std::move(deps), texts.get(), plus.get());
        if (state == u"page-running") {
            // Set only now, because the backup above is awaited and would otherwise hang with it.
            // The new upload never ends, so its flow is detached instead of awaited.
            api->hangUpload = true;
            detach(page, page->backUpFlow(BackupWhere::server), QStringLiteral("gallery"));
        } else if (state == u"page-too-large") {
            // 52428800 is 50 x 1024 x 1024 bytes. The refusal is in place before eight days pass
            // on the clock, so the backup above is old when runIfDue() looks and the next upload
            // meets the refusal.
            api->tooLarge = 52428800;
            clock.advance(std::chrono::hours(24 * 8));
            kit::await(service->runIfDue());
        } else if (state == u"page-off-dialog") {
            page->turnOff();
        } else if (state == u"page-deriving") {
            // The page shows its working state for as long as the function it is given runs, and
            // this one does not come back.
            detach(page, page->deriving(neverAnswers), QStringLiteral("gallery"));
        }
        return page;
    }

    QObject* keyPage(const QString& state) {
        // The choice is dropped, and the code source always returns the same code where a random
        // one would change every screenshot.
        auto* page = new BackupKeySetupPage([](std::optional<BackupKeyChoice>) {}, texts.get(),
                                            [] { return BackupKeyCode::parse(kGalleryCode); });
        // The prefix also matches "key-code-ticked", which needs the code view before its box can
        // be ticked.
        if (state.startsWith(u"key-code"))
            page->useCode();
        if (state == u"key-code-ticked")
            page->setWritten(true);
        return page;
    }

    // What the key states type into the fields, so the dots match the model.
    std::pair<QString, QString> typed(const QString& state) const {
        // "short" has 5 characters, under the minimum of 8, while "abcdefgh" below has exactly 8
        // and passes on length. The mismatch pair differs only in the missing last 2. An empty
        // pair means nothing is typed.
        if (state == u"key-too-short")
            return {QStringLiteral("short"), QString()};
        if (state == u"key-weak")
            return {QStringLiteral("abcdefgh"), QString()};
        if (state == u"key-mismatch")
            return {QStringLiteral("Correct horse 42"), QStringLiteral("Correct horse 4")};
        return {};
    }

    QObject* restorePage(const QString& state) {
        // A restore needs no backup turned on here, so this service is made with `here` false.
        service = make(false);
        auto* page = new RestorePage(service.get(), [] {});
        const BackupKey codeKey = keyFromCode(kGalleryCode);
        // Plain filler, not a readable backup: these states show only that a copy exists and how
        // big it is. It must be there before lookUpNow() asks info().
        if (state == u"restore-copy" || state == u"restore-fetching")
            api->copy = QByteArray(3400000, 'x');
        kit::await(page->lookUpNow());
        if (state == u"restore-fetching") {
            api->hangDownload = true;
            detach(page, page->take(true), QStringLiteral("gallery"));
        } else if (state == u"restore-typo") {
            picked = fileOf(codeKey, Bytes("x"), "code.varnokbackup");
            kit::await(page->take(false));
            // 8 digits where the code has 64, so the entry is refused as typed.
            kit::await(page->restoreWith(QStringLiteral("1234 5678")));
        } else if (state == u"restore-wait") {
            // Values far below the 3 passes and 65536 of the fixture key keep this derivation
            // quick.
            const BackupKey key = kit::await(
                keyFromPassword(QStringLiteral("correct horse"), KdfParams::argon2id(1, 1, 64)));
            picked = fileOf(key, Bytes("x"), "password.varnokbackup");
            kit::await(page->take(false));
            // The clock does not move between the five refusals or after them, so the wait they
            // bring on stays on the screen.
            for (int i = 0; i < 5; ++i)
                kit::await(page->restoreWith(QStringLiteral("wrong password")));
        } else if (state == u"restore-working") {
            // Five full chunks, the fifth held: the check pass stops at 40 %.
            picked = fileOf(codeKey, Bytes(5 * 1048576, 'x'), "big.varnokbackup");
            kit::await(page->take(false));
            // Chunks 0 to 3 of the five open and the next is held, so restoreWith() does not
            // return and has to be detached.
            cipher->holdFifth = true;
            detach(page, page->restoreWith(kGalleryCode), QStringLiteral("gallery"));
        } else if (state == u"restore-done-0" || state == u"restore-done-1000") {
            // The 1,000 come back on a fresh device; on this one everything is already there.
            delete page;
            // make() also points `api` at this service's client, so *api->copy below is the upload
            // made here. The page built above is gone by now because `service`, which it used, may
            // be replaced.
            auto maker = make(true);
            kit::await(maker->turnOnWithCode(kGalleryCode));
            if (state == u"restore-done-1000")
                sendTexts(1000);
            kit::await(maker->backUpNow(BackupWhere::server));
            picked = folders.path("done.varnokbackup");
            QFile f(*picked);
            f.open(QIODevice::WriteOnly);
            // Written out before makeFor() below can move `api` to a client with no copy, and
            // closed before the restore reads it.
            f.write(*api->copy);
            f.close();
            earlier.push_back(std::move(maker));
            if (state == u"restore-done-1000") {
                // Same account, other device and slot: its engine has none of the messages, so
                // they all count as restored. With "restore-done-0" the engine that made the
                // backup restores it and gains nothing.
                freshDevice =
                    std::make_unique<Device>(QStringLiteral("alice"), QStringLiteral("d3"), clock);
                service = makeFor(*freshDevice->engine, QStringLiteral("s2"), false);
            }
            page = new RestorePage(service.get(), [] {});
            kit::await(page->take(false));
            kit::await(page->restoreWith(kGalleryCode));
        }
        return page;
    }

    std::unique_ptr<Device> freshDevice;
};

// Doubles as the list of accepted states. A new state needs an entry here, a branch in World if
// the page's plain view is not enough, and a place in the gallery test's list. States such as
// "page-on" and "restore-none" have no branch of their own.
const std::map<QString, QString>& pageTypes() {
    static const std::map<QString, QString> types = {
        {"page-off", "ChatBackupPage"},
        {"page-phone-only", "ChatBackupPage"},
        {"page-on", "ChatBackupPage"},
        {"page-running", "ChatBackupPage"},
        {"page-too-large", "ChatBackupPage"},
        {"page-on-not-here", "ChatBackupPage"},
        {"page-off-dialog", "ChatBackupPage"},
        {"page-deriving", "ChatBackupPage"},
        {"key-too-short", "BackupKeySetupPage"},
        {"key-weak", "BackupKeySetupPage"},
        {"key-mismatch", "BackupKeySetupPage"},
        {"key-code", "BackupKeySetupPage"},
        {"key-code-ticked", "BackupKeySetupPage"},
        {"restore-copy", "RestorePage"},
        {"restore-none", "RestorePage"},
        {"restore-fetching", "RestorePage"},
        {"restore-typo", "RestorePage"},
        {"restore-wait", "RestorePage"},
        {"restore-working", "RestorePage"},
        {"restore-done-0", "RestorePage"},
        {"restore-done-1000", "RestorePage"},
    };
    return types;
}

// Registers the gallery under its name. The function's result is the exit code: 2 for a missing or
// unknown state, 1 when the page cannot be created, otherwise what the window's run returns.
const kit::Gallery entry("backup_gallery", [](QGuiApplication& app, const QStringList& arguments) {
    const QStringList args = arguments;
    const auto type = args.size() > 1 ? pageTypes().find(args[1]) : pageTypes().end();
    if (type == pageTypes().end()) {
        std::fprintf(stderr, "usage: backup_gallery <state> [language] [dark]\n");
        return 2;
    }
    const QString state = args[1];
    // Read by position, so "dark" goes after a language, as in "page-on en dark".
    const QString lang = args.size() > 2 ? args[2] : QStringLiteral("en");
    kit::useBuildFonts();
    registerShellTypes();
    if (args.contains(QStringLiteral("dark"))) {
        // Switched before any QML is loaded, so the first frame already has the dark colours.
        Tokens::instance().setDark(true);
        Tokens::instance().rebuildAll(nullptr);
    }
    // Declared ahead of the engine and the window, and so destroyed after them: the QML never
    // outlives the services behind its model.
    World world(lang);
    QObject* model = type->second == u"ChatBackupPage"       ? world.backupPage(state)
                     : type->second == u"BackupKeySetupPage" ? world.keyPage(state)
                                                             : world.restorePage(state);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    kit::GalleryWindow gallery(QStringLiteral("Backup gallery"));
    const bool rtl = lang == u"ar" || lang == u"fa" || lang == u"ur" || lang == u"ckb";
    // A small wrapper page is put together as text, since the page's type and the mirroring differ
    // by state and language. For Arabic the mirroring line reads true, and childrenInherit carries
    // it to the whole page.
    const QByteArray source =
        "import QtQuick\nimport Varnok\nimport \"qrc:/varnok/backup\"\n"
        "Rectangle {\n  id: root\n  color: Tokens.page\n"
        "  required property QtObject pageModel\n"
        "  LayoutMirroring.enabled: " +
        QByteArray(rtl ? "true" : "false") + "\n  LayoutMirroring.childrenInherit: true\n  " +
        type->second.toLatin1() + " { anchors.fill: parent; model: root.pageModel }\n}\n";
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/varnok/backup/gallery.qml")));
    // pageModel is a required property, so it has to be given at creation; setting it afterwards
    // would be too late.
    QQuickItem* root = gallery.fill(
        component, {{QStringLiteral("pageModel"), QVariant::fromValue<QObject*>(model)}});
    if (!root)
        return 1;
    const auto [password, repeat] = world.typed(state);
    if (!password.isEmpty()) {
        // Fields are found by objectName. The text goes in on the QML side, as typing would, and
        // the submit then raises the error to show.
        if (auto* field = root->findChild<QObject*>(QStringLiteral("backup-password")))
            field->setProperty("text", password);
        if (auto* field = root->findChild<QObject*>(QStringLiteral("backup-password-again")))
            field->setProperty("text", repeat);
        // The weak state shows the strength of an unsent password, so it stops before submitting.
        if (state != u"key-weak")
            QMetaObject::invokeMethod(model, "submitPassword");
    }
    kit::announceFirstFrame(gallery.window());
    return gallery.run();
});

} // namespace backup_gallery
