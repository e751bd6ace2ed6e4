#include "shell/home_shell_state.h"

#include "l10n/shell/shell_l10n.h"
#include "shell/share_targets.h"

#include <QCoro/QCoroTask>

namespace {

// English until the view-models read the locale of their scope.
const ShellL10n& shellTexts() {
    static const std::unique_ptr<ShellL10n> english = lookupShellL10n(Locale(QStringLiteral("en")));
    return *english;
}

} // namespace

HomeShellState::HomeShellState(QString slot, QString label, QObject* parent)
    : QObject(parent)
    , slot_(std::move(slot))
    , label_(std::move(label)) {}

HomeShellState::~HomeShellState() {
    bindChat(nullptr);
}

void HomeShellState::bindChat(ChatScreenEngine* engine, ProfileMessaging messaging) {
    if (!engine) {
        shareToChatHook().clearIfHeldBy(this);
        shareTargetsHook().clearIfHeldBy(this);
        profileMessagingHook().clearIfHeldBy(this);
        shareTargets_.reset();
        profileMessaging_.reset();
        return;
    }
    shareTargets_ = std::make_unique<ShareTargets>(*engine);
    profileMessaging_ = std::make_unique<ProfileMessaging>(std::move(messaging));
    profileMessagingHook().install(this, profileMessaging_.get());
    // The chat picker sheet comes with the chat screens; until then a share is never picked.
    shareToChatHook().install(this, [](QString) -> QCoro::Task<bool> { co_return false; });
    shareTargetsHook().install(this, shareTargets_.get());
}

void HomeShellState::setIndex(int index) {
    if (index < chats || index > profile || index == index_)
        return;
    index_ = index;
    emit changed();
}

QStringList HomeShellState::tabKeys() const {
    return {"tab-chats", "tab-calls", "tab-reels", "tab-profile"};
}

QStringList HomeShellState::tabLabels() const {
    const ShellL10n& t = shellTexts();
    // "Reels" is a fixed word in every language.
    return {t.tabChats(), t.tabCalls(), QStringLiteral("Reels"), t.tabProfile()};
}

QString HomeShellState::appBarTitle() const {
    return index_ == calls ? shellTexts().tabCalls() : shellTexts().tabChats();
}

QString HomeShellState::emptyText() const {
    switch (index_) {
    case chats:
        return shellTexts().emptyChats();
    case calls:
        return shellTexts().emptyCalls();
    case reels:
        return shellTexts().emptyReels();
    default:
        return {};
    }
}

void HomeShellState::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    emit changed();
}

void HomeShellState::setChatTab(QObject* tab) {
    if (tab == chatTab_)
        return;
    if (chatTab_)
        disconnect(chatTab_, nullptr, this, nullptr);
    chatTab_ = tab;
    // The tab tells when a screen covers it; the shell only knows it by its property.
    if (tab) {
        const QMetaObject* meta = tab->metaObject();
        const int index = meta->indexOfProperty("covering");
        if (index >= 0 && meta->property(index).hasNotifySignal())
            connect(tab, meta->property(index).notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSignal("changed()")));
    }
    emit changed();
}

bool HomeShellState::chatCovering() const {
    return index_ == chats && chatTab_ && chatTab_->property("covering").toBool();
}

QString badgeCount(int count) {
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}
