#include "business/customer_view.h"

#include "business/business_chat.h"
#include "business/business_controller.h"
#include "business/business_hub.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"

BusinessInboxEntryModel::BusinessInboxEntryModel(BuildContext ctx, std::function<void()> open,
                                                 QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , open_(std::move(open))
    , watch_(new BusinessWatch(this)) {
    connect(watch_, &BusinessWatch::changed, this, [this] {
        followChat();
        emit changed();
    });
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    followChat();
}

void BusinessInboxEntryModel::followChat() {
    disconnect(chatLink_);
    if (BusinessController* c = watch_->current())
        chatLink_ =
            connect(&c->chat(), &BusinessChat::changed, this, &BusinessInboxEntryModel::changed);
}

const BusinessController* BusinessInboxEntryModel::seat() const {
    const BusinessController* c = watch_->current();
    return c && c->activeSeat() ? c : nullptr;
}

bool BusinessInboxEntryModel::shown() const {
    return seat() != nullptr;
}

int BusinessInboxEntryModel::openCases() const {
    const BusinessController* c = seat();
    if (!c)
        return 0;
    int open = 0;
    for (const BusinessThread& t : c->caseThreads())
        if (c->caseOf(t.id).status == CaseStatus::open)
            ++open;
    return open;
}

QString BusinessInboxEntryModel::title() const {
    return shown() ? BusinessL10nContext::businessL10n(ctx_).inboxEntry(openCases()) : QString();
}

QString BusinessInboxEntryModel::subtitle() const {
    const BusinessController* c = seat();
    return c ? c->business()->name : QString();
}

void BusinessInboxEntryModel::open() {
    if (shown() && open_)
        open_();
}

QString BusinessInboxEntryModel::chevron() const {
    return forwardChevron(ctx_);
}
