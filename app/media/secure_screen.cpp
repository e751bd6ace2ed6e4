#include "media/secure_screen.h"

#include "platform/detach.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>

namespace {
int holderCount = 0;
NativeChannels* channelsInUse = nullptr;

QCoro::Task<void> setProtection(NativeChannels* channels, bool secure) {
    try {
        auto asking = channels->invoke(QStringLiteral("tambrisol/secure"), QStringLiteral("set"),
                                       ChannelValue(secure));
        co_await std::move(asking);
    } catch (const ChannelMissing&) {
        // This platform offers no protection; the screen still shows.
    } catch (const ChannelError&) {
        // The platform could not do it; nothing the user can change.
    }
}
} // namespace

SecureScreen::SecureScreen(QQuickItem* parent)
    : QQuickItem(parent) {}

SecureScreen::~SecureScreen() {
    hold(false);
}

int SecureScreen::holders() {
    return holderCount;
}

void SecureScreen::useChannels(NativeChannels* channels) {
    channelsInUse = channels;
}

void SecureScreen::apply() {
    NativeChannels* channels = channelsInUse ? channelsInUse : &NativeChannels::instance();
    // Sent at once in the order of the changes; nothing waits for the answer.
    detach(nullptr, setProtection(channels, holderCount > 0), QStringLiteral("screen protection"));
}

void SecureScreen::setOn(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    emit onChanged();
    refresh();
}

void SecureScreen::componentComplete() {
    QQuickItem::componentComplete();
    refresh();
}

void SecureScreen::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        refresh();
}

void SecureScreen::refresh() {
    hold(on_ && isComponentComplete() && window());
}

void SecureScreen::hold(bool on) {
    if (on == held_)
        return;
    held_ = on;
    holderCount += on ? 1 : -1;
    apply();
    emit holdingChanged();
}
