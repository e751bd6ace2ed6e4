#pragma once

#include "discover/ui/reel_sheets.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

class DiscoverL10n;
class ShareTargets;
struct ShareTarget;

// A chat's tile in a share row or picker: key (`keyPrefix` + chat id), word ("to:" + chat id),
// id, name, initials, fill and group.
QVariantMap shareTargetTile(const ShareTarget& target, const QString& keyPrefix);

// The share-to-chat picker: the chats a text may go to, narrowed by a filter on their names.
// It closes with the chosen chat id, or with none when dismissed.
class ShareChatPicker final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString filterHint READ filterHint CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    // Per chat, as shareTargetTile with the key "picker-chat-" + id.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    ShareChatPicker(const DiscoverL10n& texts, QList<ShareTarget> targets,
                    QObject* parent = nullptr);
    ~ShareChatPicker() override;

    QString title() const { return title_; }
    QString filterHint() const { return filterHint_; }
    QString filter() const { return filter_; }
    void setFilter(const QString& filter);
    QVariantList rows() const;
    // The chats the filter lets through, in the engine's order.
    QList<ShareTarget> shown() const;
    const std::optional<QString>& answer() const { return answer_; }

    // An id that is no listed chat's is a dismissal.
    Q_INVOKABLE void choose(const QString& chatId);

signals:
    void changed();

private:
    QString title_, filterHint_, filter_;
    QList<ShareTarget> targets_;
    std::optional<QString> answer_;
};

// Shows the picker over the host and sends the text to the chosen chat: true once sent, false
// when the picker closed without a choice or the send failed.
QCoro::Task<bool> pickChatAndShare(ReelSheetHost& host, ShareTargets& targets,
                                   const DiscoverL10n& texts, QString text);
