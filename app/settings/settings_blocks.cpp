/*
 * Holds small helpers for texts, badges and icon glyphs, and the logic of a switch row whose value
 * is kept on a server. The row is driven by show(), which runs the subclass's load(), and by
 * toggle(), which shows the new value first and then runs send(). Both run detached, and each
 * change of state is announced through changed().
 */
#include "settings/settings_blocks.h"

#include "l10n/shell/shell_l10n.h"
#include "platform/detach.h"
#include "settings/settings_discover.h"

#include <QCoro/QCoroTask>
#include <QFontDatabase>
#include <stdexcept>

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");

} // namespace

const ShellL10n& shellTextsOr(const ShellL10n* texts) {
    // Built on the first call and kept for the whole process, so the returned reference stays
    // valid.
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return texts ? *texts : *english;
}

QString badgeCount(int count) {
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QString settingsIconGlyph(const QString& name, bool rightToLeft, bool fontLoaded) {
    if (!fontLoaded)
        return {};
    if (!rightToLeft)
        return name;
    // Pairs that point along the reading direction; everything else reads the same both ways.
    static const std::pair<const char*, const char*> kMirrored[] = {
        {"chevron_right", "chevron_left"},
        {"arrow_forward", "arrow_back"},
        {"arrow_forward_ios", "arrow_back_ios"},
        {"navigate_next", "navigate_before"},
        {"keyboard_arrow_right", "keyboard_arrow_left"},
    };
    // Each pair is tried in both directions, so "arrow_back" becomes "arrow_forward" and the
    // reverse.
    for (const auto& [a, b] : kMirrored) {
        if (name == QLatin1String(a))
            return QString::fromLatin1(b);
        if (name == QLatin1String(b))
            return QString::fromLatin1(a);
    }
    return name;
}

bool settingsIconFontLoaded() {
    return QFontDatabase::families().contains(kIconFamily);
}

QString settingsIconFamily() {
    return kIconFamily;
}

QString SettingsIcons::glyph(const QString& name, bool rightToLeft) const {
    return settingsIconGlyph(name, rightToLeft, settingsIconFontLoaded());
}

ServerSwitchModel::ServerSwitchModel(const ShellL10n* texts, QObject* parent)
    : QObject(parent)
    , texts_(texts) {}

ServerSwitchModel::~ServerSwitchModel() = default;

const ShellL10n& ServerSwitchModel::texts() const {
    return shellTextsOr(texts_);
}

void ServerSwitchModel::show() {
    if (started_)
        return;
    // Set before the load starts and not cleared on failure, so showing the row again does not
    // load again.
    started_ = true;
    // A failed load leaves the row as it started.
    detach(this, runLoad(QPointer<ServerSwitchModel>(this)), QStringLiteral("switch load"),
           [](const DetachFailure&) {});
}

QCoro::Task<void> ServerSwitchModel::runLoad(QPointer<ServerSwitchModel> self) {
    auto call = self->load();
    const Loaded loaded = co_await call;
    // The model may have been destroyed during the wait; the pointer is then null.
    if (!self)
        co_return;
    self->loaded_ = true;
    self->enabled_ = loaded.enabled;
    self->shown_ = loaded.value;
    emit self->changed();
}

void ServerSwitchModel::toggle(bool value) {
    // Until the load has answered, enabled() is false, so a change cannot race with the first
    // value.
    if (!enabled())
        return;
    shown_ = value;
    emit changed();
    QPointer<ServerSwitchModel> self(this);
    detach(this, runSend(self, value), QStringLiteral("switch change"),
           [self, value](const DetachFailure&) {
               if (!self)
                   return;
               // Goes back to the opposite of the value sent, as no earlier value is kept: a
               // refused true shows false.
               self->shown_ = !value;
               emit self->changed();
           });
}

QCoro::Task<void> ServerSwitchModel::runSend(QPointer<ServerSwitchModel> self, bool value) {
    auto call = self->send(value);
    co_await call;
}

SearchableTileModel::SearchableTileModel(SettingsDiscover* discover, const ShellL10n* texts,
                                         QObject* parent)
    : ServerSwitchModel(texts, parent)
    , discover_(discover) {}

QString SearchableTileModel::title() const {
    return texts().searchableTitle();
}

QString SearchableTileModel::hint() const {
    const ShellL10n& t = texts();
    // enabled() is also false before the load answers, so loaded() is asked first; otherwise the
    // row would report a missing profile too early.
    return !loaded() || enabled() ? t.searchableHint() : t.searchableNoProfile();
}

QCoro::Task<ServerSwitchModel::Loaded> SearchableTileModel::load() {
    // Ends in the silent failure handler of show(), which leaves the row on and disabled.
    if (!discover_)
        throw std::runtime_error("no Discover client");
    auto call = discover_->me();
    const SettingsDiscoverMe me = co_await call;
    co_return Loaded{me.searchable, me.hasProfile};
}

QCoro::Task<void> SearchableTileModel::send(bool value) {
    // Needs no null check: toggle() gets here only after a load succeeded, and that requires a
    // client.
    auto call = discover_->setSearchable(value);
    co_await call;
}
