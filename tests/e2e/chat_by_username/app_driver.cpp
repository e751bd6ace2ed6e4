// One app as a user's desktop runs it, driven by a coordinator over stdin and stdout. The root
// state is built over the real chat start-up, with the in-memory secret store and the app-data
// folder of this process's home; the servers come from servers.json there.
//
// Each stdin line is one JSON step, answered by one stdout line:
//   {"do":"wait","name":N[,"prop":P,"equals"|"contains"|"ends":V][,"hidden":true][,"timeout_ms":T]}
//   {"do":"text","name":N}            -> {"ok":true,"text":...} (own text, else the shown texts)
//   {"do":"prop","name":N,"prop":PATH} -> {"ok":true,"value":...}
// A PATH is dotted ("row.meta") and read from the item or else its nearest ancestor.
//   {"do":"click","name":N} | {"do":"doubleClick","name":N}
//   {"do":"type","name":N,"text":T} | {"do":"clear","name":N}
//   {"do":"find","prefix":P,"prop":PATH,"equals":V} -> {"ok":true,"name":...}
//   {"do":"names","prefix":P}         -> {"ok":true,"items":[{"name":..,"text":..},...]}
//   {"do":"quit"}                     -> {"ok":true,"warnings":[...]}; exits 1 with warnings
// A failed step answers {"ok":false,"error":...}. Diagnostics go to stderr.
#include "api/identity_api.h"
#include "device/device_key.h"
#include "kit/failure.h"
#include "kit/fake_secure_values.h"
#include "kit/qml_harness.h"
#include "l10n/l10n_qml.h"
#include "l10n/locale_scope.h"
#include "platform/clock.h"
#include "platform/computer_name.h"
#include "shell/chat_wiring.h"
#include "shell/quillmoor_app_state.h"
#include "shell/shell_types.h"
#include "storage/local_store.h"
#include "storage/slot_names.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

QString qstr(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

// A property value as JSON: scalars, strings, and lists and maps of them; anything else as its
// string form.
Json toJson(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        return toJson(v.value<QJSValue>().toVariant());
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QVariant& item : v.toList())
            out.push_back(toJson(item));
        return out;
    }
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[utf8(it.key())] = toJson(it.value());
        return out;
    }
    default:
        return utf8(v.toString());
    }
}

class Driver {
public:
    Driver() {
        appData_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(appData_);
        QFile host(QDir(appData_).filePath("driver-host.qml"));
        // The window exists before the state, which starts its chats in it; the root goes in
        // once the state is there, as the app's mount puts it.
        if (!host.open(QIODevice::WriteOnly))
            throw StepError("cannot write the host component");
        host.write("import QtQuick\nItem {}\n");
        host.close();
        registerShellTypes();
        ui_ = std::make_unique<kit::QmlHarness>(kit::QmlSource::file(host.fileName()));
        locale_ = std::make_unique<LocaleScope>(appDelegates());
        locale_->setDeviceLocales({});
        locale_->setFixedLocale(Locale(QStringLiteral("en")));
        installLocaleScope(*ui_->engine(), *locale_);

        AppEnvironment env;
        env.secure = &secure_;
        env.appData = appData_;
        env.store = FileLocalStore::create(env.appData);
        env.servers = ServerConfig::load(env.appData);
        env.clock = &clock_;
        env.timers = &timers_;
        env.computerName = computerName();
        env.api = std::make_shared<IdentityApi>(env.servers.identity, clock_, timers_);
        env.window = ui_->window();
        env.keys = [this](const QString& slot) {
            return std::make_shared<StoredDeviceKey>(SlotNames::deviceKey(slot), secure_);
        };
        wireChat(env, clock_, timers_, *ui_->window(), nullptr);
        state_ = std::make_unique<QuillmoorAppState>(std::move(env));
        QQmlComponent component(ui_->engine(), QUrl("qrc:/varnok/shell/QuillmoorApp.qml"));
        QObject* object = component.createWithInitialProperties(
            {{"appState", QVariant::fromValue(static_cast<QObject*>(state_.get()))}});
        auto* item = qobject_cast<QQuickItem*>(object);
        if (component.isError() || !item) {
            delete object;
            throw StepError(utf8(component.errorString()));
        }
        root_.reset(item);
        item->setParentItem(ui_->window()->contentItem());
        item->setSize(ui_->window()->contentItem()->size());
        state_->start();
    }

    // The warnings of the whole run; the app goes first so its teardown counts too.
    QStringList finish() {
        // The screens go before the state they read.
        root_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(std::chrono::milliseconds(200));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state_.reset();
        // The chat stops on its own; give it the time before the process ends.
        spin(std::chrono::milliseconds(1500));
        QStringList warnings = ui_->takeWarnings();
        ui_.reset();
        return warnings;
    }

    // Runs one step and calls `done` with its answer. Steps that wait re-check from a timer of
    // the main loop and never spin a nested one: this step itself runs from a posted event, and
    // replies of the network thread posted meanwhile could wait for the outer loop.
    void start(const Json& in, std::function<void(Json)> done) {
        try {
            run(in, done);
        } catch (const std::exception& e) {
            done({{"ok", false}, {"error", e.what()}});
        }
    }

private:
    using Done = std::function<void(Json)>;

    // Calls `then` once `holds` is true, or answers `timeout()` as a failure at the deadline.
    void poll(std::function<bool()> holds, int ms, std::function<Json()> then,
              std::function<std::string()> timeout, Done done) {
        auto deadline = std::make_shared<QDeadlineTimer>(ms);
        auto check = std::make_shared<std::function<void()>>();
        const std::weak_ptr<std::function<void()>> self = check;
        *check = [=, this] {
            try {
                if (holds()) {
                    done(then());
                    return;
                }
                if (deadline->hasExpired()) {
                    done({{"ok", false}, {"error", timeout ? timeout() : std::string()}});
                    return;
                }
            } catch (const std::exception& e) {
                done({{"ok", false}, {"error", e.what()}});
                return;
            }
            // The pending timer holds the check alive; it holds itself only weakly.
            QTimer::singleShot(5, ui_->window(), [again = self.lock()] { (*again)(); });
        };
        (*check)();
    }

    // Calls `then` with the item once no stack view above it is moving between screens (a
    // moving one takes no input); after five seconds it goes on regardless.
    void afterSettled(const QString& name, std::function<void(QQuickItem*)> then, Done done) {
        const auto settled = [this, name] {
            for (QQuickItem* i = shown(name); i; i = i->parentItem())
                if (i->inherits("QQuickStackView") && i->property("busy").toBool())
                    return false;
            return true;
        };
        const auto act = [this, name, then]() -> Json {
            then(need(name));
            return {{"ok", true}};
        };
        poll(settled, 5000, act, {}, [act, done](Json out) {
            if (out.value("ok", false)) {
                done(out);
                return;
            }
            try {
                done(act());
            } catch (const std::exception& e) {
                done({{"ok", false}, {"error", e.what()}});
            }
        });
    }

    void run(const Json& in, const Done& done) {
        const QString op = qstr(in, "do");
        const QString name = qstr(in, "name");
        Json out = {{"ok", true}};
        if (op == "wait") {
            const int ms = in.value("timeout_ms", 30000);
            const QString prop = qstr(in, "prop");
            const bool hidden = in.value("hidden", false);
            const bool bare =
                !in.contains("equals") && !in.contains("contains") && !in.contains("ends");
            const QString equals = qstr(in, "equals");
            const QString ends = qstr(in, "ends");
            const QString contains = qstr(in, "contains");
            auto last = std::make_shared<QString>();
            const auto holds = [=, this] {
                QQuickItem* item = shown(name);
                if (hidden)
                    return item == nullptr;
                if (!item)
                    return false;
                if (prop.isEmpty() && bare)
                    return true;
                *last = prop.isEmpty() ? textOf(item) : resolve(item, prop).toString();
                if (!equals.isNull())
                    return *last == equals;
                if (!ends.isNull())
                    return last->endsWith(ends);
                return last->contains(contains);
            };
            poll(
                holds, ms,
                [last]() -> Json {
                    return {{"ok", true}, {"text", utf8(*last)}};
                },
                [name, last] {
                    return utf8("timed out waiting for " + name + " (last: \"" + *last + "\")");
                },
                done);
            return;
        }
        if (op == "find") {
            // The first shown item of the prefix whose property path reads `equals`.
            const int ms = in.value("timeout_ms", 30000);
            const QString prefix = qstr(in, "prefix");
            const QString prop = qstr(in, "prop");
            const QString want = qstr(in, "equals");
            auto found = std::make_shared<QString>();
            const auto holds = [=, this] {
                for (QQuickItem* item : ui_->findAll(prefix))
                    if (item->isVisible() && resolve(item, prop).toString() == want) {
                        *found = item->objectName();
                        return true;
                    }
                return false;
            };
            poll(
                holds, ms,
                [found]() -> Json {
                    return {{"ok", true}, {"name", utf8(*found)}};
                },
                [=] { return utf8("no " + prefix + " item with " + prop + " \"" + want + "\""); },
                done);
            return;
        }
        if (op == "click") {
            need(name);
            afterSettled(
                name, [this](QQuickItem* item) { ui_->click(item); }, done);
            return;
        }
        if (op == "doubleClick") {
            need(name);
            afterSettled(
                name,
                [this](QQuickItem* item) {
                    const QPointF c =
                        item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                    QTest::mouseDClick(ui_->window(), Qt::LeftButton, Qt::NoModifier, c.toPoint());
                },
                done);
            return;
        }
        if (op == "text") {
            out["text"] = utf8(textOf(need(name)));
        } else if (op == "prop") {
            const QVariant v = resolve(need(name), qstr(in, "prop"));
            if (!v.isValid())
                throw StepError(utf8(name + " has no " + qstr(in, "prop")));
            out["value"] = toJson(v);
        } else if (op == "type") {
            ui_->type(need(name), qstr(in, "text"));
        } else if (op == "clear") {
            QQuickItem* item = need(name);
            item->forceActiveFocus();
            QTest::keyClick(ui_->window(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(ui_->window(), Qt::Key_Backspace);
        } else if (op == "names") {
            Json items = Json::array();
            for (QQuickItem* item : ui_->findAll(qstr(in, "prefix")))
                if (item->isVisible())
                    items.push_back(
                        {{"name", utf8(item->objectName())}, {"text", utf8(textOf(item))}});
            out["items"] = items;
        } else {
            throw StepError(utf8("unknown step \"" + op + "\""));
        }
        done(out);
    }

    static void spin(std::chrono::milliseconds time) {
        QDeadlineTimer deadline(time);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The shown item of that name; a hidden one of the same name (a screen below) is skipped.
    QQuickItem* shown(const QString& name) const {
        for (QQuickItem* item : ui_->findAll(name))
            if (item->objectName() == name && item->isVisible())
                return item;
        return nullptr;
    }
    QQuickItem* need(const QString& name) const {
        if (QQuickItem* item = shown(name))
            return item;
        ui_->find(name); // throws, listing the names there are
        throw StepError(utf8(name + " is not shown"));
    }
    // A dotted path of properties ("row.meta", "modelData.label", "model.bottom") from the item,
    // else from the nearest ancestor it resolves on; an invalid variant when none.
    static QVariant resolve(QQuickItem* item, const QString& path) {
        const QStringList parts = path.split(u'.');
        for (QQuickItem* from = item; from; from = from->parentItem()) {
            QVariant v = QVariant::fromValue(static_cast<QObject*>(from));
            for (const QString& part : parts) {
                if (auto* o = v.value<QObject*>())
                    v = o->property(qPrintable(part));
                else if (v.canConvert<QVariantMap>() && v.toMap().contains(part))
                    v = v.toMap().value(part);
                else
                    v = QVariant();
                if (!v.isValid())
                    break;
            }
            if (v.isValid())
                return v;
        }
        return {};
    }
    // The item's own text, else the texts of its shown descendants in tree order, joined by "|".
    static QString textOf(QQuickItem* item) {
        const QVariant own = item->property("text");
        if (own.isValid())
            return own.toString();
        QStringList parts;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
            for (QQuickItem* child : i->childItems()) {
                if (!child->isVisible())
                    continue;
                const QVariant t = child->property("text");
                if (t.isValid() && !t.toString().isEmpty())
                    parts << t.toString();
                walk(child);
            }
        };
        walk(item);
        return parts.join(u'|');
    }

    QString appData_;
    kit::FakeSecureValues secure_;
    SystemClock clock_;
    SystemTimers timers_;
    std::unique_ptr<kit::QmlHarness> ui_;
    std::unique_ptr<LocaleScope> locale_;
    std::unique_ptr<QuillmoorAppState> state_;
    std::unique_ptr<QQuickItem> root_;
};

void answer(const Json& j) {
    std::cout << j.dump() << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Varnok"));
    std::unique_ptr<Driver> driver;
    try {
        driver = std::make_unique<Driver>();
    } catch (const std::exception& e) {
        answer({{"ok", false}, {"error", std::string("driver did not start: ") + e.what()}});
        return 2;
    }
    answer({{"ok", true}, {"ready", true}});

    // Lines arrive on a reader thread and run on the GUI thread one at a time; the coordinator
    // sends the next only after the answer, and the reader waits for it too.
    int code = 0;
    std::thread reader([&] {
        std::string line;
        bool quit = false;
        while (!quit && std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            const Json parsed = Json::parse(line, nullptr, false);
            quit = parsed.is_object() && parsed.value("do", "") == "quit";
            auto answered = std::make_shared<std::promise<void>>();
            std::future<void> finished = answered->get_future();
            QMetaObject::invokeMethod(
                &app,
                [&, line, answered] {
                    Json in;
                    try {
                        in = Json::parse(line);
                    } catch (const std::exception& e) {
                        answer({{"ok", false}, {"error", std::string("bad line: ") + e.what()}});
                        answered->set_value();
                        return;
                    }
                    if (in.value("do", "") == "quit") {
                        const QStringList warnings = driver->finish();
                        Json list = Json::array();
                        for (const QString& w : warnings)
                            list.push_back(utf8(w));
                        code = warnings.isEmpty() ? 0 : 1;
                        answer({{"ok", true}, {"warnings", list}});
                        app.quit();
                        answered->set_value();
                        return;
                    }
                    driver->start(in, [answered](const Json& out) {
                        answer(out);
                        answered->set_value();
                    });
                },
                Qt::QueuedConnection);
            finished.wait();
        }
        if (!quit) // the coordinator went away
            QMetaObject::invokeMethod(
                &app, [&] { app.exit(3); }, Qt::QueuedConnection);
    });
    const int loop = app.exec();
    reader.join();
    driver.reset();
    return loop == 0 ? code : loop;
}
