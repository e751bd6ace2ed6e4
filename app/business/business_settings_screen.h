#pragma once

// The business settings page: the welcome and away replies, the opening hours with their time
// zone, and the saved replies. Owners and admins change them; every seat may look.

#include "business/inbox.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <vector>

class BusinessController;
class BusinessL10n;
class BusinessWatch;

// Whole hours, a colon and the minutes, two digits each: 330 is "05:30", 1440 "24:00".
QString hm(int minutes);
// The sign and hm of the absolute value: "+05:30", "-03:30", "+00:00".
QString utcOffsetText(int offset);
// The device's offset from UTC at this moment, in minutes east.
int deviceUtcOffset();
// The stored offset while some day has hours, else the device's.
int shownOffset(const OpeningHours& hours, int deviceOffset);

// The time-zone drop-down: ascending offsets and the selected one, which is always among them.
struct ZoneItems {
    std::vector<int> offsets;
    int selected = 0;
};
ZoneItems zoneItems(int shown);

// A day's ranges as "09:00–17:00, 18:00–22:00".
QString rangesText(const std::vector<OpeningHours::Range>& ranges);
// The two pickers' result: a closing time of 00:00 is the day's end; none unless it opens first.
std::optional<OpeningHours::Range> pickedRange(int opening, int closing);
// The hours with one weekday closed (no range) or given exactly one range, at the shown offset.
OpeningHours withDay(const OpeningHours& hours, int shown, int weekday,
                     std::optional<OpeningHours::Range> range);
// The pickers' start values: the day's first range, else 09:00 to 17:00.
OpeningHours::Range dayStart(const OpeningHours& hours, int weekday);

// An automatic reply after its text dialog: the text trimmed, and on only while it was on and
// still has a text, so editing never switches it on.
AutoText editedAuto(const AutoText& stored, const QString& returned);

class BusinessSettingsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
    // "Only owners and admins can change these." for those who may not; empty otherwise.
    Q_PROPERTY(QString readOnly READ readOnly NOTIFY changed)
    Q_PROPERTY(QString autoHeading READ autoHeading NOTIFY changed)
    Q_PROPERTY(QString autoNote READ autoNote NOTIFY changed)
    // {kind, key, title, subtitle, on} for the welcome, then the away reply.
    Q_PROPERTY(QVariantList autoTiles READ autoTiles NOTIFY changed)
    Q_PROPERTY(QString hoursHeading READ hoursHeading NOTIFY changed)
    Q_PROPERTY(QString zoneRow READ zoneRow NOTIFY changed)
    // {value, text} in ascending order, and the selected one's index.
    Q_PROPERTY(QVariantList zoneItems READ zoneItemList NOTIFY changed)
    Q_PROPERTY(int zoneIndex READ zoneIndex NOTIFY changed)
    // {weekday, title, hours} Monday to Sunday.
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)
    Q_PROPERTY(QString repliesHeading READ repliesHeading NOTIFY changed)
    // {id, title, text}: an untitled reply shows its text as its title.
    Q_PROPERTY(QVariantList replies READ replies NOTIFY changed)
    // "No saved replies yet." while there are none; empty otherwise.
    Q_PROPERTY(QString noReplies READ noReplies NOTIFY changed)
    Q_PROPERTY(QString newReply READ newReply NOTIFY changed)
    Q_PROPERTY(QString editTip READ editTip NOTIFY changed)
    Q_PROPERTY(QString deleteTip READ deleteTip NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(QString closedText READ closedText NOTIFY changed)
    Q_PROPERTY(QString setHoursText READ setHoursText NOTIFY changed)
    Q_PROPERTY(QString replyTitleLabel READ replyTitleLabel NOTIFY changed)
    Q_PROPERTY(QString replyTextLabel READ replyTextLabel NOTIFY changed)
    Q_PROPERTY(int maxAutoText READ maxAutoText CONSTANT)
    Q_PROPERTY(int maxReplyTitle READ maxReplyTitle CONSTANT)
    Q_PROPERTY(int maxReplyText READ maxReplyText CONSTANT)
    // The last failed write's text; the tab relays each change to the window's snack bar.
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
public:
    static constexpr int kMaxAutoText = 1000;
    static constexpr int kMaxReplyTitle = 60;
    static constexpr int kMaxReplyText = 2000;

    explicit BusinessSettingsModel(BuildContext ctx, QObject* parent = nullptr);

    QString title() const;
    QString backTooltip() const;
    bool canManage() const;
    QString readOnly() const;
    QString autoHeading() const;
    QString autoNote() const;
    QVariantList autoTiles() const;
    QString hoursHeading() const;
    QString zoneRow() const;
    QVariantList zoneItemList() const;
    int zoneIndex() const;
    QVariantList days() const;
    QString repliesHeading() const;
    QVariantList replies() const;
    QString noReplies() const;
    QString newReply() const;
    QString editTip() const;
    QString deleteTip() const;
    QString cancelText() const;
    QString saveText() const;
    QString closedText() const;
    QString setHoursText() const;
    QString replyTitleLabel() const;
    QString replyTextLabel() const;
    int maxAutoText() const { return kMaxAutoText; }
    int maxReplyTitle() const { return kMaxReplyTitle; }
    int maxReplyText() const { return kMaxReplyText; }
    QString snack() const { return snack_; }

    // The text dialog of "welcome" or "away": its title, hint and stored text.
    Q_INVOKABLE QVariantMap autoDialog(const QString& kind) const;
    // The edit button's result.
    Q_INVOKABLE void editAuto(const QString& kind, const QString& text);
    // The switch: true when the stored text is empty and the dialog must ask for one first.
    Q_INVOKABLE bool switchAuto(const QString& kind, bool on);
    // The dialog's text after a switch to on asked for it.
    Q_INVOKABLE void switchOnWith(const QString& kind, const QString& text);

    Q_INVOKABLE void chooseZone(int offset);
    // [opening, closing] for the two pickers.
    Q_INVOKABLE QVariantList dayStart(int weekday) const;
    Q_INVOKABLE void closeDay(int weekday);
    // "Set hours": the opening and then the closing time through the app's time picker.
    Q_INVOKABLE void pickDayHours(int weekday);
    // The pickers' answers; times that do not make a range change nothing.
    Q_INVOKABLE void setDay(int weekday, int opening, int closing);

    // The editor's title and fields: {title, replyTitle, text}; "" for a new reply.
    Q_INVOKABLE QVariantMap replyDialog(const QString& id) const;
    // "" for a new reply; an empty trimmed text stores nothing.
    Q_INVOKABLE void saveReply(const QString& id, const QString& title, const QString& text);
    Q_INVOKABLE void deleteReply(const QString& id);

signals:
    void changed();
    void snackChanged();

private:
    const BusinessL10n& texts() const;
    // The controller while the device holds a seat.
    BusinessController* seat() const;
    // A refusal is said while the page lives.
    void run(QCoro::Task<void> task);
    void writeHours(OpeningHours hours);
    AutoText stored(const QString& kind) const;
    static QCoro::Task<void> askDayHours(QPointer<BusinessSettingsModel> self, int weekday);
    void saveAuto(const QString& kind, AutoText value);

    BuildContext ctx_;
    BusinessWatch* watch_;
    QString snack_;
};
