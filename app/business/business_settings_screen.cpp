/*
 * Feeds the business settings page: automatic replies, opening hours with their time zone, and
 * saved replies. The getters read the current seat's team state anew on each call, so the changed
 * signal, raised by the watch or a language change, is enough to refresh the page. Edits go the
 * other way: they check the right to manage, build a complete new value with the free functions at
 * the top, and pass the controller's task to run(), which reports a failure as a snack. Times and
 * offsets are in minutes.
 */
#include "business/business_settings_screen.h"

#include "business/business_controller.h"
#include "business/business_helpers.h"
#include "business/business_hub.h"
#include "chat/topics/topics_screens.h"
#include "l10n/business/business_l10n.h"
#include "l10n/locale_scope.h"
#include "platform/detach.h"
#include "shell/pick_requests.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>

// Expects minutes that are not negative, as division and remainder would each carry the sign. The
// end of the day, 1440, comes out as hour 24 and minute 0, not as 0:00.
QString hm(int minutes) {
    return pad2(minutes / 60) + u':' + pad2(minutes % 60);
}

// The sign is written apart from the digits: -210 becomes a minus with hours 3 and minutes 30, and
// 0 gets a plus.
QString utcOffsetText(int offset) {
    return QString(offset < 0 ? u'-' : u'+') + hm(std::abs(offset));
}

// Qt gives seconds, so 7200 becomes 120. It is the offset in force now, daylight saving included.
int deviceUtcOffset() {
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// The device's offset stands in only until hours are set; after that the stored one is shown
// wherever the device is.
int shownOffset(const OpeningHours& hours, int deviceOffset) {
    return hours.isSet() ? hours.offset : deviceOffset;
}

// The selected offset is in the list exactly once and the list ascends, which zoneIndex relies on.
// For 200 the selection is 195, which is neither a full hour nor in kOdd, so it is added between
// 180 and 240.
ZoneItems zoneItems(int shown) {
    // Rounds toward minus infinity: -200 gives -210, not -195.
    const int selected = (shown >= 0 ? shown / 15 : -((-shown + 14) / 15)) * 15;
    // Offsets off the full hour that are listed whatever is selected, such as 345 for UTC+05:45.
    constexpr int kOdd[] = {-210, 330, 345, 570, 630};
    ZoneItems out;
    out.selected = selected;
    for (int offset = -720; offset <= 840; offset += 15)
        if (offset % 60 == 0 ||
            std::find(std::begin(kOdd), std::end(kOdd), offset) != std::end(kOdd) ||
            offset == selected)
            out.offsets.push_back(offset);
    // A stored offset west of UTC-12:00 still has its item, in its ascending place.
    if (std::find(out.offsets.begin(), out.offsets.end(), selected) == out.offsets.end())
        out.offsets.insert(std::lower_bound(out.offsets.begin(), out.offsets.end(), selected),
                           selected);
    return out;
}

QString rangesText(const std::vector<OpeningHours::Range>& ranges) {
    QStringList parts;
    for (const auto& r : ranges)
        parts << hm(r.from) + u'–' + hm(r.to);
    return parts.join(QStringLiteral(", "));
}

// A closing time of 0 means midnight at the end of the day, so 18:00 to 0:00 becomes 1080 to 1440,
// and 0:00 to 0:00 is the whole day. A range across midnight is refused: 22:00 to 2:00 gives 1320
// and 120, so nullopt.
std::optional<OpeningHours::Range> pickedRange(int opening, int closing) {
    if (closing == 0)
        closing = 1440;
    if (opening < 0 || closing > 1440 || opening >= closing)
        return std::nullopt;
    return OpeningHours::Range{opening, closing};
}

// Replaces the whole day, not one range of it: a day with 540–720 and 780–1020 that is set to
// 600–900 keeps only the latter. No range closes the day by leaving out its entry, and other days
// without ranges are dropped as well. The shown offset is stored along with the days, so a first
// edit fixes the device's offset as the business's own.
OpeningHours withDay(const OpeningHours& hours, int shown, int weekday,
                     std::optional<OpeningHours::Range> range) {
    OpeningHours out;
    out.offset = shown;
    for (const auto& day : hours.days)
        if (day.weekday != weekday && !day.ranges.empty())
            out.days.push_back(day);
    if (range)
        out.days.push_back({weekday, {*range}});
    std::sort(out.days.begin(), out.days.end(),
              [](const auto& a, const auto& b) { return a.weekday < b.weekday; });
    return out;
}

// Starting values for the time pickers: the day's first range, or 9:00 to 17:00 for a closed day.
OpeningHours::Range dayStart(const OpeningHours& hours, int weekday) {
    for (const auto& day : hours.days)
        if (day.weekday == weekday && !day.ranges.empty())
            return day.ranges.front();
    return {540, 1020};
}

// Editing never switches a reply on, but emptying its text switches it off, so no reply stays on
// without a text.
AutoText editedAuto(const AutoText& stored, const QString& returned) {
    const QString text = returned.trimmed();
    return {stored.on && !text.isEmpty(), text};
}

namespace {

// The result points into hours, so the caller must keep that object alive and unchanged while
// using it. An absent day gives null, and a listed day may still have no ranges.
const std::vector<OpeningHours::Range>* rangesOfDay(const OpeningHours& hours, int weekday) {
    for (const auto& day : hours.days)
        if (day.weekday == weekday)
            return &day.ranges;
    return nullptr;
}

} // namespace

BusinessSettingsModel::BusinessSettingsModel(BuildContext ctx, QObject* parent)
    : QObject(parent)
    , ctx_(ctx)
    , watch_(new BusinessWatch(this)) {
    connect(watch_, &BusinessWatch::changed, this, &BusinessSettingsModel::changed);
    rewordOnLanguageChange(ctx_, this, [this] { emit changed(); });
}

const BusinessL10n& BusinessSettingsModel::texts() const {
    return BusinessL10nContext::businessL10n(ctx_);
}

// Also null once the business has ended, though the hub may still hold the controller. Asked again
// in each method, since the controller can be replaced between two calls.
BusinessController* BusinessSettingsModel::seat() const {
    BusinessController* c = watch_->current();
    return c && c->activeSeat() ? c : nullptr;
}

bool BusinessSettingsModel::canManage() const {
    const BusinessController* c = seat();
    return c && c->canManage();
}

QString BusinessSettingsModel::title() const {
    return texts().businessSettings();
}

QString BusinessSettingsModel::backTooltip() const {
    return backText(ctx_);
}

// Without an active seat this text shows too, because canManage() is then false.
QString BusinessSettingsModel::readOnly() const {
    return canManage() ? QString() : texts().readOnlyAgent();
}

QString BusinessSettingsModel::autoHeading() const {
    return texts().autoReplies();
}

QString BusinessSettingsModel::autoNote() const {
    return texts().autoNote();
}

// Any kind other than "away" is taken as the welcome message; without a seat the value is off and
// empty.
AutoText BusinessSettingsModel::stored(const QString& kind) const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    const InboxView view(c->team());
    return kind == u"away" ? view.away() : view.welcome();
}

QVariantList BusinessSettingsModel::autoTiles() const {
    const BusinessL10n& t = texts();
    QVariantList out;
    for (const QString kind : {QStringLiteral("welcome"), QStringLiteral("away")}) {
        const bool away = kind == u"away";
        const AutoText value = stored(kind);
        out << QVariantMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("key"), kind + QStringLiteral("-tile")},
            {QStringLiteral("title"), away ? t.awayMessage() : t.welcomeMessage()},
            {QStringLiteral("subtitle"),
             value.text.isEmpty() ? (away ? t.awayHint() : t.welcomeHint()) : value.text},
            {QStringLiteral("on"), value.on}};
    }
    return out;
}

QVariantMap BusinessSettingsModel::autoDialog(const QString& kind) const {
    const BusinessL10n& t = texts();
    const bool away = kind == u"away";
    return {{QStringLiteral("title"), away ? t.awayMessage() : t.welcomeMessage()},
            {QStringLiteral("hint"), away ? t.awayHint() : t.welcomeHint()},
            {QStringLiteral("text"), stored(kind).text}};
}

void BusinessSettingsModel::run(QCoro::Task<void> task) {
    // The text is chosen when the write fails, so it follows the language of that moment. The bare
    // this relies on guard, which makes the call only while the model lives.
    const auto say = [this](std::exception_ptr e) {
        snack_ = sayText(texts(), e);
        emit snackChanged();
    };
    detach(this, guard(this, say, std::move(task)), QStringLiteral("business: settings write"));
}

void BusinessSettingsModel::saveAuto(const QString& kind, AutoText value) {
    BusinessController* c = seat();
    // The right is checked here again, whatever the page let the user press; a refused edit ends
    // without a snack.
    if (!c || !canManage())
        return;
    run(kind == u"away" ? c->setAway(std::move(value)) : c->setWelcome(std::move(value)));
}

void BusinessSettingsModel::editAuto(const QString& kind, const QString& text) {
    saveAuto(kind, editedAuto(stored(kind), text));
}

// True asks the caller for a text first: nothing was saved, and switchOnWith completes the change.
// False covers both a started write and a missing right, so it does not tell that the switch
// moved.
bool BusinessSettingsModel::switchAuto(const QString& kind, bool on) {
    if (!canManage())
        return false;
    AutoText value = stored(kind);
    if (on && value.text.trimmed().isEmpty())
        return true;
    // Switching off keeps the text, so switching on later needs no new one.
    value.on = on;
    saveAuto(kind, std::move(value));
    return false;
}

void BusinessSettingsModel::switchOnWith(const QString& kind, const QString& text) {
    const QString trimmed = text.trimmed();
    // A blank answer writes nothing and leaves the reply as it was.
    if (!trimmed.isEmpty())
        saveAuto(kind, AutoText{true, trimmed});
}

QString BusinessSettingsModel::hoursHeading() const {
    return texts().openingHours();
}

QString BusinessSettingsModel::zoneRow() const {
    const BusinessController* c = seat();
    const OpeningHours hours = c ? InboxView(c->team()).hours() : OpeningHours{};
    return texts().timeZone(utcOffsetText(shownOffset(hours, deviceUtcOffset())));
}

QVariantList BusinessSettingsModel::zoneItemList() const {
    const BusinessController* c = seat();
    const OpeningHours hours = c ? InboxView(c->team()).hours() : OpeningHours{};
    QVariantList out;
    for (int offset : zoneItems(shownOffset(hours, deviceUtcOffset())).offsets)
        out << QVariantMap{{QStringLiteral("value"), offset},
                           {QStringLiteral("text"), QStringLiteral("UTC") + utcOffsetText(offset)}};
    return out;
}

int BusinessSettingsModel::zoneIndex() const {
    const BusinessController* c = seat();
    const OpeningHours hours = c ? InboxView(c->team()).hours() : OpeningHours{};
    const ZoneItems items = zoneItems(shownOffset(hours, deviceUtcOffset()));
    // The position in the same list that zoneItemList() builds; both must derive it from the same
    // shown offset, or the index would point at another item.
    return int(std::find(items.offsets.begin(), items.offsets.end(), items.selected) -
               items.offsets.begin());
}

QVariantList BusinessSettingsModel::days() const {
    const BusinessController* c = seat();
    const OpeningHours hours = c ? InboxView(c->team()).hours() : OpeningHours{};
    const BusinessL10n& t = texts();
    QVariantList out;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // Both a missing day and a day with an empty list read as closed.
        const auto* ranges = rangesOfDay(hours, weekday);
        out << QVariantMap{{QStringLiteral("weekday"), weekday},
                           {QStringLiteral("title"), weekdayName(t.localeName(), weekday)},
                           {QStringLiteral("hours"),
                            ranges && !ranges->empty() ? rangesText(*ranges) : t.closedDay()}};
    }
    return out;
}

void BusinessSettingsModel::writeHours(OpeningHours hours) {
    BusinessController* c = seat();
    if (!c || !canManage())
        return;
    run(c->setHours(std::move(hours)));
}

void BusinessSettingsModel::chooseZone(int offset) {
    const BusinessController* c = seat();
    if (!c)
        return;
    OpeningHours hours = InboxView(c->team()).hours();
    // Only the offset changes; the ranges keep their local minutes, so a day opening at 540 still
    // opens at 9:00, now in the new zone.
    hours.offset = offset;
    writeHours(std::move(hours));
}

QVariantList BusinessSettingsModel::dayStart(int weekday) const {
    const BusinessController* c = seat();
    const OpeningHours hours = c ? InboxView(c->team()).hours() : OpeningHours{};
    // The leading colons reach the free function, which this member of the same name would
    // otherwise hide.
    const OpeningHours::Range start = ::dayStart(hours, weekday);
    return {start.from, start.to};
}

void BusinessSettingsModel::closeDay(int weekday) {
    const BusinessController* c = seat();
    if (!c)
        return;
    const OpeningHours hours = InboxView(c->team()).hours();
    // The offset passed is the one the page shows, so closing a day before any hours are set still
    // hands over the device's offset.
    writeHours(withDay(hours, shownOffset(hours, deviceUtcOffset()), weekday, std::nullopt));
}

void BusinessSettingsModel::setDay(int weekday, int opening, int closing) {
    const BusinessController* c = seat();
    const auto range = pickedRange(opening, closing);
    // An impossible range is dropped here without a message, and the stored hours stay.
    if (!c || !range)
        return;
    const OpeningHours hours = InboxView(c->team()).hours();
    writeHours(withDay(hours, shownOffset(hours, deviceUtcOffset()), weekday, range));
}

void BusinessSettingsModel::pickDayHours(int weekday) {
    detach(this, askDayHours(this, weekday), QStringLiteral("business: day hours"));
}

// Asks for the opening and then the closing time, and writes only when both were given, so
// cancelling either picker changes nothing. The model and the picker service can each vanish while
// a dialog is open, hence the guarded pointers and the new test after each await.
QCoro::Task<void> BusinessSettingsModel::askDayHours(QPointer<BusinessSettingsModel> self,
                                                     int weekday) {
    QPointer<TimePickRequest> times = TimePickRequest::installed();
    if (!self || !times)
        co_return;
    const QVariantList start = self->dayStart(weekday);
    const int from = start[0].toInt();
    const int to = start[1].toInt();
    auto askingOpen = times->ask(from / 60, from % 60);
    const std::optional<QTime> opening = co_await std::move(askingOpen);
    if (!self || !times || !opening)
        co_return;
    // A closing of 1440 would be hour 24, which no clock time has, so it is offered as 0:00;
    // pickedRange turns a picked 0:00 back into 1440.
    auto askingClose = times->ask(to / 60 % 24, to % 60);
    const std::optional<QTime> closing = co_await std::move(askingClose);
    if (!self || !closing)
        co_return;
    self->setDay(weekday, opening->hour() * 60 + opening->minute(),
                 closing->hour() * 60 + closing->minute());
}

QString BusinessSettingsModel::repliesHeading() const {
    return texts().savedReplies();
}

QVariantList BusinessSettingsModel::replies() const {
    const BusinessController* c = seat();
    if (!c)
        return {};
    QVariantList out;
    // An untitled reply is listed under its text, while the separate text entry stays complete.
    for (const SavedReply& r : InboxView(c->team()).savedReplies())
        out << QVariantMap{{QStringLiteral("id"), r.id},
                           {QStringLiteral("title"), r.title.isEmpty() ? r.text : r.title},
                           {QStringLiteral("text"), r.text}};
    return out;
}

// Empty as soon as one reply exists; without a seat the text shows as well.
QString BusinessSettingsModel::noReplies() const {
    const BusinessController* c = seat();
    if (c && !InboxView(c->team()).savedReplies().empty())
        return {};
    return texts().noReplies();
}

QString BusinessSettingsModel::newReply() const {
    return texts().newReply();
}

QString BusinessSettingsModel::editTip() const {
    return texts().edit();
}

QString BusinessSettingsModel::deleteTip() const {
    return texts().delete_();
}

QString BusinessSettingsModel::cancelText() const {
    return texts().cancel();
}

QString BusinessSettingsModel::saveText() const {
    return texts().save();
}

QString BusinessSettingsModel::closedText() const {
    return texts().closedDay();
}

QString BusinessSettingsModel::setHoursText() const {
    return texts().setHours();
}

QString BusinessSettingsModel::replyTitleLabel() const {
    return texts().replyTitle();
}

QString BusinessSettingsModel::replyTextLabel() const {
    return texts().replyText();
}

QVariantMap BusinessSettingsModel::replyDialog(const QString& id) const {
    const BusinessL10n& t = texts();
    // The stored title is returned as it is, even when empty: using the list's fallback here would
    // save the text as a title. An empty id, or one that is no longer among the replies, falls
    // through to the blank dialog.
    if (const BusinessController* c = seat(); c && !id.isEmpty())
        for (const SavedReply& r : InboxView(c->team()).savedReplies())
            if (r.id == id)
                return {{QStringLiteral("title"), t.savedReplies()},
                        {QStringLiteral("replyTitle"), r.title},
                        {QStringLiteral("text"), r.text}};
    return {{QStringLiteral("title"), t.newReply()},
            {QStringLiteral("replyTitle"), QString()},
            {QStringLiteral("text"), QString()}};
}

void BusinessSettingsModel::saveReply(const QString& id, const QString& title,
                                      const QString& text) {
    BusinessController* c = seat();
    if (!c || !canManage() || text.trimmed().isEmpty())
        return;
    // An empty id stands for a new reply and is passed as no id at all, so the controller is never
    // handed an empty string as an id.
    run(c->saveReply(id.isEmpty() ? std::nullopt : std::optional<QString>(id), title, text));
}

void BusinessSettingsModel::deleteReply(const QString& id) {
    BusinessController* c = seat();
    if (!c || !canManage())
        return;
    run(c->deleteReply(id));
}
