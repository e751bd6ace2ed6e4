/*
 * Turns counts, codes, times and profiles into the short texts shown around reels. The word labels
 * share one path: a static table maps a code to a DiscoverL10n member function, lookUp calls it on
 * the catalogue passed in, and the caller's fallback answers for an unknown code. Since the tables
 * hold member pointers and not finished strings, the same table serves whatever catalogue is
 * passed. Only constants such as these tables are kept between calls.
 */
#include "discover/reel_controls/reel_labels.h"

#include "api/api_error.h"
#include "discover/reel_records.h"
#include "l10n/discover/discover_l10n.h"
#include "platform/clock.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// n / d rounded to a whole number, halves away from zero (n is never negative here).
int64_t roundedQuotient(int64_t n, int64_t d) {
    // Comparing twice the remainder with d keeps the test in integers: 1250 / 100 gives 12 with
    // remainder 50, and 100 >= 100 makes it 13.
    return n / d + (2 * (n % d) >= d ? 1 : 0);
}

// Tenths as "1.2" or, when whole, "1".
QString tenths(int64_t v) {
    if (v % 10 == 0)
        return QString::number(v / 10);
    return QStringLiteral("%1.%2").arg(v / 10).arg(v % 10);
}

using Label = QString (DiscoverL10n::*)() const;

// The fallback is a function so that its text is built only on a miss.
QString lookUp(const DiscoverL10n& texts, const QHash<QString, Label>& table, const QString& key,
               const std::function<QString()>& otherwise) {
    const auto it = table.constFind(key);
    return it == table.constEnd() ? otherwise() : (texts.*(*it))();
}

// Holds the same twelve words as categoryWords(); a word added only there would be shown raw by
// categoryLabel.
const QHash<QString, Label>& categoryTable() {
    static const QHash<QString, Label> table{
        {QStringLiteral("everyday"), &DiscoverL10n::catEveryday},
        {QStringLiteral("humor"), &DiscoverL10n::catHumor},
        {QStringLiteral("music"), &DiscoverL10n::catMusic},
        {QStringLiteral("sport"), &DiscoverL10n::catSport},
        {QStringLiteral("food"), &DiscoverL10n::catFood},
        {QStringLiteral("travel"), &DiscoverL10n::catTravel},
        {QStringLiteral("learning"), &DiscoverL10n::catLearning},
        {QStringLiteral("tech"), &DiscoverL10n::catTech},
        {QStringLiteral("animals"), &DiscoverL10n::catAnimals},
        {QStringLiteral("art"), &DiscoverL10n::catArt},
        {QStringLiteral("nature"), &DiscoverL10n::catNature},
        {QStringLiteral("fashion"), &DiscoverL10n::catFashion},
    };
    return table;
}

const QHash<QString, Label>& statusTable() {
    static const QHash<QString, Label> table{
        {QStringLiteral("screening"), &DiscoverL10n::statusScreening},
        {QStringLiteral("pending"), &DiscoverL10n::statusPending},
        {QStringLiteral("approved"), &DiscoverL10n::statusApproved},
        {QStringLiteral("approved_all_ages"), &DiscoverL10n::statusApprovedAll},
        {QStringLiteral("approved_adult"), &DiscoverL10n::statusAdultOnly},
        {QStringLiteral("sensitive"), &DiscoverL10n::statusSensitive},
        {QStringLiteral("rejected"), &DiscoverL10n::statusRejected},
        {QStringLiteral("hidden"), &DiscoverL10n::statusHidden},
        {QStringLiteral("blocked_csam"), &DiscoverL10n::statusBlocked},
    };
    return table;
}

const QHash<QString, Label>& ruleTable() {
    static const QHash<QString, Label> table{
        {QStringLiteral("R1.1"), &DiscoverL10n::ruleR11},
        {QStringLiteral("R1.2"), &DiscoverL10n::ruleR12},
        {QStringLiteral("R1.3"), &DiscoverL10n::ruleR13},
        {QStringLiteral("R1.4"), &DiscoverL10n::ruleR14},
        {QStringLiteral("R1.5"), &DiscoverL10n::ruleR15},
        {QStringLiteral("R1.6"), &DiscoverL10n::ruleR16},
        {QStringLiteral("R2.1"), &DiscoverL10n::ruleR21},
        {QStringLiteral("R2.2"), &DiscoverL10n::ruleR22},
        {QStringLiteral("R2.3"), &DiscoverL10n::ruleR23},
        {QStringLiteral("R2.4"), &DiscoverL10n::ruleR24},
    };
    return table;
}

const QHash<QString, Label>& reasonTable() {
    static const QHash<QString, Label> table{
        {QStringLiteral("violence"), &DiscoverL10n::reasonViolence},
        {QStringLiteral("sexual"), &DiscoverL10n::reasonSexual},
        {QStringLiteral("harassment"), &DiscoverL10n::reasonHarassment},
        {QStringLiteral("hate"), &DiscoverL10n::reasonHate},
        {QStringLiteral("self_harm"), &DiscoverL10n::reasonSelfHarm},
        {QStringLiteral("minor_safety"), &DiscoverL10n::reasonMinorSafety},
        {QStringLiteral("spam"), &DiscoverL10n::reasonSpam},
        {QStringLiteral("false_info"), &DiscoverL10n::reasonFalseInfo},
    };
    return table;
}

} // namespace

QString shortCount(int64_t n) {
    if (n < 1000)
        return QString::number(n);
    // Below 10000 the value is taken in hundreds, which are tenths of a thousand: 1250 becomes 13
    // and reads 1.3K, while 9960 becomes 100 and reads 10K without a decimal.
    if (n < 10000)
        return tenths(roundedQuotient(n, 100)) + QLatin1Char('K');
    if (n < 1000000)
        return QString::number(roundedQuotient(n, 1000)) + QLatin1Char('K');
    // Millions work the same way in steps of 100000: 1260000 becomes 13 and reads 1.3M.
    return tenths(roundedQuotient(n, 100000)) + QLatin1Char('M');
}

QString errorText(const DiscoverL10n& texts, const std::exception_ptr& failure) {
    // Rethrowing lets the catch clauses sort the stored exception by type. A null failure skips
    // the rethrow and ends at the generic text, as do other exception types and an ApiError that
    // matches none of the cases.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        if (e.status() == 429)
            return texts.retryLater();
        if (e.error() == QLatin1String("handle_taken"))
            return texts.handleTaken();
        if (e.error() == QLatin1String("likes_off"))
            return texts.likesOffError();
    } catch (...) {
    }
    return texts.genericError();
}

QString isolatedHandle(const DiscoverL10n& texts, const QString& handle) {
    static const QStringList rtl{QStringLiteral("ar"), QStringLiteral("ckb"), QStringLiteral("fa"),
                                 QStringLiteral("ur")};
    const QString text = QLatin1Char('@') + handle;
    // Keeps only the language part under either separator: ar_EG and ar-EG both give ar.
    const QString language =
        texts.localeName().section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    if (!rtl.contains(language))
        return text;
    // U+2066 opens a left-to-right isolate and U+2069 closes it; without the pair, the @ could be
    // drawn on the wrong side of the handle in right-to-left text.
    return QChar(0x2066) + text + QChar(0x2069);
}

const QStringList& categoryWords() {
    static const QStringList words{
        QStringLiteral("everyday"), QStringLiteral("humor"),  QStringLiteral("music"),
        QStringLiteral("sport"),    QStringLiteral("food"),   QStringLiteral("travel"),
        QStringLiteral("learning"), QStringLiteral("tech"),   QStringLiteral("animals"),
        QStringLiteral("art"),      QStringLiteral("nature"), QStringLiteral("fashion"),
    };
    return words;
}

QString categoryLabel(const DiscoverL10n& texts, const QString& word) {
    return lookUp(texts, categoryTable(), word, [&] { return word; });
}

QString statusLabel(const DiscoverL10n& texts, const QString& status) {
    return lookUp(texts, statusTable(), status, [&] { return texts.statusDraft(); });
}

QString ruleLabel(const DiscoverL10n& texts, const QString& code) {
    return lookUp(texts, ruleTable(), code, [&] { return code; });
}

QString reasonLabel(const DiscoverL10n& texts, const QString& reason) {
    // reportReasonOrder() mixes rule codes with plain words, so both tables are tried; its last
    // entry, "other", is in neither and gets reasonOther().
    if (ruleTable().contains(reason))
        return ruleLabel(texts, reason);
    return lookUp(texts, reasonTable(), reason, [&] { return texts.reasonOther(); });
}

std::optional<QString> disappearsLabel(const DiscoverL10n& texts, const std::optional<Time>& expiry,
                                       const Clock& clock) {
    if (!expiry)
        return std::nullopt;
    const int64_t minutes =
        std::chrono::duration_cast<std::chrono::minutes>(*expiry - clock.now()).count();
    // Rounded up; a past expiry still reads as the least there is.
    int64_t hours = minutes > 0 ? (minutes + 59) / 60 : 0;
    // 61 minutes gave 2 hours above; zero or negative minutes gave 0, lifted here to 1.
    hours = std::max<int64_t>(hours, 1);
    // Days round up too: 48 hours give (48 + 23) / 24 = 2 days and 49 give 3. The test uses the
    // rounded hours, so 47 hours and 1 minute already read as 2 days.
    if (hours >= 48)
        return texts.disappearsDays(static_cast<int>((hours + 23) / 24));
    return texts.disappearsHours(static_cast<int>(hours));
}

QString initials(const PublicProfile& profile) {
    QString name = profile.displayName.trimmed();
    // A display name of blanks alone is empty after trimming, so the handle stands in.
    if (name.isEmpty())
        name = profile.handle.trimmed();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out;
    int taken = 0;
    for (const QString& word : name.split(blanks, Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        // A character beyond the basic plane, such as an emoji, takes two QChars; cutting between
        // them would leave half a surrogate pair. The size test covers a word that is a lone high
        // surrogate.
        const int n = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        out += word.left(n);
        ++taken;
    }
    return out.toUpper();
}

ReachBadgeLook reachBadge(const DiscoverL10n& texts, const QString& audience,
                          const std::optional<Time>& expiry, const Clock& clock) {
    ReachBadgeLook look;
    // An audience other than exactly "contacts" leaves the mark off, and a missing expiry leaves
    // the label unset, so shown() is false when both are absent.
    look.contacts = audience == QLatin1String("contacts");
    look.label = disappearsLabel(texts, expiry, clock);
    return look;
}

const QStringList& reportReasonOrder() {
    static const QStringList order{
        QStringLiteral("R1.2"), QStringLiteral("R1.4"), QStringLiteral("R1.3"),
        QStringLiteral("R1.6"), QStringLiteral("R1.1"), QStringLiteral("R1.5"),
        QStringLiteral("R2.1"), QStringLiteral("R2.2"), QStringLiteral("R2.3"),
        QStringLiteral("R2.4"), QStringLiteral("spam"), QStringLiteral("other"),
    };
    return order;
}
