#pragma once

// The business marks on the chat screens.

#include "l10n/catalogue.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class BusinessController;
struct ChatMessage;
class BusinessL10n;
class BusinessWatch;

// The open cases at the top of a seat device's chat list; it leads to the inbox.
class BusinessInboxEntryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString chevron READ chevron NOTIFY changed)
public:
    BusinessInboxEntryModel(BuildContext ctx, std::function<void()> open,
                            QObject* parent = nullptr);

    // Only on a device that holds a seat whose session has not ended; at no open case too.
    bool shown() const;
    QString title() const;
    // The business's name.
    QString subtitle() const;
    int openCases() const;
    QString chevron() const;

    Q_INVOKABLE void open();

signals:
    void changed();

private:
    const BusinessController* seat() const;
    // The open cases count the chat's threads too: a new customer chat changes them.
    void followChat();

    BuildContext ctx_;
    std::function<void()> open_;
    BusinessWatch* watch_;
    QMetaObject::Connection chatLink_;
};

// The other account of a direct chat as the controller's chat knows it: none for a group, an
// unknown chat, or a chat with oneself.
std::optional<QString> businessPeerOf(BusinessController& controller,
                                      const QString& conversationId);

// What a customer sees in a chat with a business: the shop badge in the app bar with the staff
// sheet behind it, and the notice before the first message. A seat device sees neither.
class CustomerMarksModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool badgeShown READ badgeShown NOTIFY changed)
    Q_PROPERTY(QString badgeTip READ badgeTip NOTIFY changed)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString businessName READ businessName NOTIFY changed)
    Q_PROPERTY(QString staffTitle READ staffTitle NOTIFY changed)
    Q_PROPERTY(QString staffNames READ staffNames NOTIFY changed)
    // Empty until the count is known, and when it cannot be read.
    Q_PROPERTY(QString staffCount READ staffCount NOTIFY changed)
    // "Automatic reply", the mark of a message an automatic replier sent.
    Q_PROPERTY(QString automaticText READ automaticText NOTIFY changed)
public:
    CustomerMarksModel(QString conversationId, BuildContext ctx, QObject* parent = nullptr);

    bool badgeShown() const;
    QString badgeTip() const;
    // Until the chat holds a message that is not a system notice.
    bool noticeShown() const;
    QString notice() const;
    QString businessName() const;
    QString staffTitle() const;
    QString staffNames() const;
    QString staffCount() const;

    // The staff sheet opens: counts the business's devices in the chat.
    Q_INVOKABLE void countStaff();
    QString automaticText() const;
    // Whether the message was sent as an automatic reply; for everyone, business or customer.
    Q_INVOKABLE bool automatic(const QString& messageId) const;

signals:
    void changed();

private:
    const BusinessL10n& texts() const;
    // The peer's business name: known already, or asked once; none for anyone else.
    std::optional<QString> business() const;
    void ask();

    QString conversation_;
    BuildContext ctx_;
    BusinessWatch* watch_;
    QMetaObject::Connection chatLink_;
    bool asking_ = false;
    std::optional<int> staff_;
};
