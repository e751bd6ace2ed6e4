#include "notices/reels_notices.h"

#include "platform/native_channels.h"

#include <QCoro/QCoroTask>

std::optional<ReelsTarget> ReelsTarget::parse(const QString&) {
    return std::nullopt;
}

void ReelsInbox::add(const NoticeAction& action) {
    if (handler_) {
        handler_(action);
        return;
    }
    queue_.append(action);
    while (queue_.size() > kMaxQueued)
        queue_.removeFirst();
}

int ReelsInbox::attach(Handler handler) {
    handler_ = std::move(handler);
    token_ = ++nextToken_;
    const int mine = token_;
    const QList<NoticeAction> waiting = std::exchange(queue_, {});
    for (const NoticeAction& a : waiting) {
        if (!handler_ || token_ != mine)
            break;
        handler_(a);
    }
    return mine;
}

void ReelsInbox::detach(int token) {
    if (token != token_)
        return;
    handler_ = nullptr;
    token_ = 0;
}

ReelsInbox& reelsInbox() {
    static ReelsInbox inbox;
    return inbox;
}

ReelsActivity::ReelsActivity(QString slot, Check check, QObject* parent)
    : QObject(parent)
    , slot_(std::move(slot))
    , check_(std::move(check)) {}

ReelsActivity::ReelsActivity(DiscoverApi&, SettingsSource, NoticesSource, QString slot,
                             QObject* parent)
    : ReelsActivity(std::move(slot), Check{}, parent) {}

QCoro::Task<void> ReelsActivity::refresh() {
    if (running_) {
        again_ = true;
        co_return;
    }
    running_ = true;
    do {
        again_ = false;
        if (!check_ || disposed_)
            break;
        try {
            auto checking = check_();
            const int count = co_await std::move(checking);
            if (!disposed_ && count != unseen_) {
                unseen_ = count;
                emit changed();
            }
        } catch (...) {
        }
    } while (again_ && !disposed_);
    running_ = false;
}

bool canRingFullScreen() {
    return true;
}

QCoro::Task<void> openFullScreenSettings() {
    try {
        const QString channel = QStringLiteral("tambrisol/lockscreen");
        const QString method = QStringLiteral("openFullScreenSettings");
        auto asking = NativeChannels::instance().invoke(channel, method);
        co_await std::move(asking);
    } catch (const ChannelFailure&) {
    }
}

QCoro::Task<void> showNewReelsNotices(DiscoverApi&, Notices*, AppSettings&, QString) {
    co_return;
}
