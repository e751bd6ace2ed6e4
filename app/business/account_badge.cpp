/*
 * Words the badge by asking the directory again on each read, and passes the directory's change
 * signal on as its own.
 */
#include "business/account_badge.h"

#include "business/business_helpers.h"
#include "business/business_storage.h"
#include "l10n/business/business_l10n.h"

BusinessAccountBadgeModel::BusinessAccountBadgeModel(QString slot, BuildContext ctx,
                                                     Directory directory, QObject* parent)
    : QObject(parent)
    , slot_(std::move(slot))
    , ctx_(ctx)
    , directory_(std::move(directory)) {
    follow();
}

void BusinessAccountBadgeModel::follow() {
    // A second connection would emit changed twice for each directory change.
    if (following_)
        return;
    // With no directory yet, following_ stays false, so a later call could still connect. The
    // getters also ask for the directory each time and cope with null.
    if (BusinessDirectory* directory = directory_()) {
        following_ = true;
        connect(directory, &BusinessDirectory::changed, this, &BusinessAccountBadgeModel::changed);
    }
}

const BusinessL10n& BusinessAccountBadgeModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

bool BusinessAccountBadgeModel::shown() const {
    const BusinessDirectory* directory = directory_();
    return directory && directory->of(slot_);
}

QString BusinessAccountBadgeModel::text() const {
    const BusinessDirectory* directory = directory_();
    const auto info = directory ? directory->of(slot_) : std::nullopt;
    if (!info)
        return {};
    // Only the name has a fallback; the role is added either way.
    const QString name = info->name.isEmpty() ? texts().businessBadge() : info->name;
    return name + QStringLiteral(" · ") + roleText(texts(), info->role);
}
