/*
 * Loads the seat log and words each entry when the view reads the rows. Construction starts the
 * fetch, which stores either the entries or the exception and then emits changed; the state, error
 * text and rows all derive from those two members. Labels, language and text direction are looked
 * up at read time, so a change in any of them needs only the signal.
 */
#include "business/audit_screen.h"

#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "chat/topics/topics_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

AuditLine auditLine(const BusinessL10n& t, const AuditEntry& entry,
                    const std::function<QString(const QString&)>& seatLabel,
                    Qt::LayoutDirection direction) {
    // Serves both the seat acted on and the seat that acted, so both get the same fallback and
    // isolation.
    const auto nameOf = [&](const QString& seat) {
        const QString label = seatLabel(seat);
        const QString name = label.isEmpty() ? t.removedSeat() : label;
        // First-strong isolates: the name keeps its own direction and the line takes the
        // language's.
        return direction == Qt::RightToLeft ? QChar(0x2068) + name + QChar(0x2069) : name;
    };
    const auto role = [&](const std::optional<SeatRole>& r) {
        return r ? roleText(t, *r) : QString();
    };
    AuditLine line;
    const QString name = nameOf(entry.seatId);
    // Any action other than these two, even an unknown word, is worded as a role change. A role
    // that is missing then appears as an empty string.
    if (entry.action == u"seat_added")
        line.title = t.auditAdded(name);
    else if (entry.action == u"seat_removed")
        line.title = t.auditRemoved(name);
    else
        line.title = t.auditRoleChanged(name, role(entry.oldRole), role(entry.newRole));
    QString actor;
    // A seat actor without an id gets an empty name, not the removed-seat text. Actor words not
    // matched here fall through to the system wording.
    if (entry.actor == u"seat")
        actor = t.auditBy(entry.actorSeatId ? nameOf(*entry.actorSeatId) : QString());
    else if (entry.actor == u"oskelt")
        actor = t.auditByVarnok();
    else
        actor = t.auditBySystem();
    // An entry without a time shows the actor alone, with no trailing separator.
    line.subtitle =
        entry.at ? actor + QStringLiteral(" · ") + businessDateTime(t.localeName(), *entry.at)
                 : actor;
    return line;
}

AuditScreenModel::AuditScreenModel(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , watch_(new BusinessWatch(this)) {
    // A notification names the rows again from the present seat list; it never fetches again.
    connect(watch_, &BusinessWatch::changed, this, &AuditScreenModel::changed);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
    if (BusinessController* c = watch_->current())
        detach(this, fetch(this, &c->api()), QStringLiteral("business: seat log"));
}

// Static and given a QPointer because the screen can be closed while the reply is awaited; members
// may be touched only after self has been checked again.
QCoro::Task<void> AuditScreenModel::fetch(QPointer<AuditScreenModel> self, BusinessApi* api) {
    std::exception_ptr failure;
    QList<AuditEntry> entries;
    try {
        auto reading = api->audit();
        entries = co_await std::move(reading);
    } catch (...) {
        // Kept so that the failure becomes the screen's error state instead of leaving the
        // coroutine.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->error_ = failure;
    else
        self->entries_ = std::move(entries);
    emit self->changed();
}

const BusinessL10n& AuditScreenModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

QString AuditScreenModel::title() const {
    return texts().auditTitle();
}

QString AuditScreenModel::backTooltip() const {
    return backText(ctx_);
}

QString AuditScreenModel::state() const {
    // The fetch sets one of the two members, so neither being set means that no result has
    // arrived.
    if (error_)
        return QStringLiteral("failed");
    return entries_ ? QStringLiteral("shown") : QStringLiteral("loading");
}

QString AuditScreenModel::errorText() const {
    return error_ ? seatErrorText(texts(), error_) : QString();
}

QString AuditScreenModel::note() const {
    return texts().auditNote();
}

QString AuditScreenModel::empty() const {
    // Blank while loading or after a failure, so the view cannot mistake either for an empty log.
    return entries_ && entries_->isEmpty() ? texts().auditEmpty() : QString();
}

QVariantList AuditScreenModel::rows() const {
    if (!entries_)
        return {};
    const BusinessController* c = watch_->current();
    // Without a controller each label is empty, and auditLine then uses the removed-seat text.
    const auto label = [c](const QString& seat) { return c ? c->seatLabel(seat) : QString(); };
    QVariantList out;
    int i = 0;
    for (const AuditEntry& entry : *entries_) {
        const AuditLine line = auditLine(texts(), entry, label, directionNow(ctx_));
        // The key is the row's position in the reply, audit-0, audit-1 and so on, and says nothing
        // about the entry itself.
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("audit-%1").arg(i++)},
                           {QStringLiteral("title"), line.title},
                           {QStringLiteral("subtitle"), line.subtitle}};
    }
    return out;
}
