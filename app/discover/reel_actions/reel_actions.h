#pragma once

#include "discover/ui/reel_sheets.h"
#include "discover/ui/shared_reel.h"

#include <QCoro/QCoroFwd>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class DiscoverApi;
class DiscoverL10n;
class QUrl;
class ReelPage;

// The share sheet of a reel: its header, the chats it may go to (while the home shell's chat
// runs), then the rows outside and more. It closes with the chosen word: "to:" + a chat id,
// "chat" for the picker, or a row's word.
class ReelShareSheet final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString coverSource READ coverSource CONSTANT)
    Q_PROPERTY(bool showChats READ showChats CONSTANT)
    Q_PROPERTY(QString chatsTitle READ chatsTitle CONSTANT)
    // Per chat: key, word, name, initials, fill and group.
    Q_PROPERTY(QVariantList chats READ chats CONSTANT)
    Q_PROPERTY(QString searchText READ searchText CONSTANT)
    Q_PROPERTY(QString outsideTitle READ outsideTitle CONSTANT)
    Q_PROPERTY(QVariantList outsideRows READ outsideRows CONSTANT)
    Q_PROPERTY(QString moreTitle READ moreTitle CONSTANT)
    Q_PROPERTY(QVariantList moreRows READ moreRows CONSTANT)
public:
    // At most this many chats precede the search tile.
    static constexpr int kChats = 4;

    ReelShareSheet(const DiscoverL10n& texts, const Reel& reel, QObject* parent = nullptr);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString coverSource() const { return cover_; }
    bool showChats() const { return showChats_; }
    QString chatsTitle() const { return chatsTitle_; }
    QVariantList chats() const { return chats_; }
    QString searchText() const { return searchText_; }
    QString outsideTitle() const { return outsideTitle_; }
    QVariantList outsideRows() const;
    QString moreTitle() const { return moreTitle_; }
    QVariantList moreRows() const;
    // Every word a tap may close the sheet with, in the order shown.
    QStringList words() const;
    const std::optional<QString>& answer() const { return answer_; }

    // A word the sheet does not offer is a dismissal.
    Q_INVOKABLE void choose(const QString& word);

private:
    QString title_, subtitle_, cover_, chatsTitle_, searchText_, outsideTitle_, moreTitle_;
    bool showChats_ = false;
    QVariantList chats_;
    QStringList chatWords_;
    QList<ChoiceSheetModel::Row> outside_, more_;
    std::optional<QString> answer_;
};

// What a reel action reaches outside the app; tests put recording ones in place.
struct ReelOutside {
    std::function<void(const QString& text)> copy;
    std::function<QCoro::Task<bool>(QUrl url)> openExternal;
};
ReelOutside& reelOutside();

// Opens the share sheet or the more menu over the page and carries out the chosen word while
// the page is still there. Neither sheet pauses the reel.
QCoro::Task<void> shareReel(QPointer<ReelPage> page);
QCoro::Task<void> moreOnReel(QPointer<ReelPage> page);
// Carries out one action word on the page's reel. The catalogue, the reel and the snack bar are
// taken at the start, so messages show also when the page went away meanwhile. Never raises.
QCoro::Task<void> actOnReel(QPointer<ReelPage> page, QString word);
// Optimistic save or unsave; only the newest toggle's answer or failure applies, and a failure
// puts back the state from before it, silently.
QCoro::Task<void> toggleSave(DiscoverApi& client, SharedReelPtr reel);
