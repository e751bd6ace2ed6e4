/*
 * Fetches the community rules in one of two languages and shapes them into maps for QML. load()
 * stores either an answer or a failure and signals once, after which state() and the rule lists
 * read differently. The lists are built anew from the stored answer at each call and stay empty
 * until it arrives. Headings and labels come from the local texts and do not depend on the
 * request.
 */
#include "discover/comments/community_rules_screen.h"

#include "discover/discover_api.h"
#include "l10n/discover/discover_l10n.h"
#include "l10n/l10n_locale.h"
#include "platform/detach.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

namespace {

// Code "R1.2" with title "Spam" gives the key "rule-R1.2" and a heading with both parts around a
// middle dot.
QVariantMap ruleRow(const CommunityRule& rule) {
    return {{QStringLiteral("key"), QStringLiteral("rule-") + rule.code},
            {QStringLiteral("heading"), rule.code + QStringLiteral(" \u00b7 ") + rule.title},
            {QStringLiteral("text"), rule.text}};
}

} // namespace

QString rulesLanguage(const QString& localeName) {
    const QString second = QString::fromLatin1(kSecondRulesLanguage);
    // An empty name is settled before parsing. Any language other than the second one falls back
    // to English too.
    if (localeName.isEmpty())
        return QStringLiteral("en");
    return canonicalLanguage(Locale::parse(localeName).language) == second ? second
                                                                           : QStringLiteral("en");
}

CommunityRulesScreen::CommunityRulesScreen(DiscoverApi& client, const DiscoverL10n& texts,
                                           QObject* parent)
    : QObject(parent)
    , client_(&client)
    , texts_(texts) {}

CommunityRulesScreen::~CommunityRulesScreen() = default;

QCoro::Task<void> CommunityRulesScreen::load(QString localeName) {
    QPointer<CommunityRulesScreen> self(this);
    // One request per screen: later calls return here, even with another locale or after a
    // failure. The flag is set before the wait, so two quick calls can't both get through.
    if (started_ || !client_)
        co_return;
    started_ = true;
    language_ = rulesLanguage(localeName);
    try {
        auto reading = client_->rules(language_);
        RulesAnswer answer = co_await reading;
        // An answer that comes after closing is dropped without a signal, and so is a failure.
        if (!self || closed_)
            co_return;
        answer_ = std::move(answer);
    } catch (...) {
        if (!self || closed_)
            co_return;
        failed_ = true;
    }
    emit changed();
}

void CommunityRulesScreen::start(const QString& localeName) {
    detach(this, load(localeName), QStringLiteral("Loading the community rules"));
}

QString CommunityRulesScreen::state() const {
    if (failed_)
        return QStringLiteral("failed");
    return answer_ ? QStringLiteral("answered") : QStringLiteral("loading");
}

QVariantList CommunityRulesScreen::section(const QString& prefix) const {
    QVariantList out;
    if (!answer_)
        return out;
    // Rules are picked by how their code begins and keep the order of the answer. With "R1", the
    // code "R1.2" is taken and "R2.1" is not.
    for (const CommunityRule& r : answer_->rules)
        if (r.code.startsWith(prefix))
            out << ruleRow(r);
    return out;
}

QString CommunityRulesScreen::title() const {
    return texts_.rulesTitle();
}
QString CommunityRulesScreen::backText() const {
    return texts_.back();
}
QString CommunityRulesScreen::loadFailedText() const {
    return texts_.loadFailed();
}
QString CommunityRulesScreen::intro() const {
    return texts_.rulesIntro();
}
QString CommunityRulesScreen::banTitle() const {
    return texts_.rulesBan();
}
QString CommunityRulesScreen::restrictedTitle() const {
    return texts_.rulesRestricted();
}
QString CommunityRulesScreen::greyTitle() const {
    return texts_.rulesGrey();
}
QString CommunityRulesScreen::rightsTitle() const {
    return texts_.rulesRights();
}
QString CommunityRulesScreen::rightsText() const {
    return texts_.rulesRightsText();
}
QVariantList CommunityRulesScreen::banRules() const {
    return section(QStringLiteral("R1"));
}
QVariantList CommunityRulesScreen::restrictedRules() const {
    return section(QStringLiteral("R2"));
}
QVariantList CommunityRulesScreen::greyZones() const {
    QVariantList out;
    // Grey zones arrive as a list of their own, so no prefix is applied.
    if (answer_)
        for (const CommunityRule& r : answer_->greyZones)
            out << ruleRow(r);
    return out;
}
QString CommunityRulesScreen::version() const {
    return answer_ ? answer_->version : QString();
}
