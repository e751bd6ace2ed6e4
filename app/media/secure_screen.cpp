#include "media/secure_screen.h"

#include "platform/detach.h"
#include "platform/native_channels.h"

#include <QCoro/QCoroTask>

namespace {
int holderCount = 0;
NativeChannels* channelsInUse = nullptr;

QCoro::Task<void> setProtection(NativeChannels* channels, bool secure) {
    ChannelMap args;
    args.set(QStringLiteral("secure"), secure);
    try {
        auto asking = channels->invoke(QStringLiteral("tambrisol/secure"), QStringLiteral("set"),
                                       std::move(args));
        co_await std::move(asking);
    } catch (const ChannelMissing&) {
        // This platform offers no protection; the screen still shows.
    }
}
} // namespace

SecureScreen::SecureScreen(QQuickItem* parent)
    : QQuickItem(parent) {}

SecureScreen::~SecureScreen() {
    if (holding_ && --holderCount == 0)
        ask(false);
}

int SecureScreen::holders() {
    return holderCount;
}

void SecureScreen::useChannels(NativeChannels* channels) {
    channelsInUse = channels;
}

void SecureScreen::ask(bool secure) {
    NativeChannels* channels = channelsInUse ? channelsInUse : &NativeChannels::instance();
    detach(nullptr, setProtection(channels, secure), QStringLiteral("screen protection"));
}

void SecureScreen::setOn(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    emit onChanged();
    update();
}

void SecureScreen::componentComplete() {
    QQuickItem::componentComplete();
    update();
}

void SecureScreen::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        update();
}

void SecureScreen::update() {
    const bool want = on_ && isComponentComplete() && isVisible() && window();
    if (want == holding_)
        return;
    holding_ = want;
    if (want && holderCount++ == 0)
        ask(true);
    if (!want && --holderCount == 0)
        ask(false);
    emit holdingChanged();
}
