#pragma once

#include "chat/report_reason.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class ChatL10n;
class ChatScreenEngine;

// The text a report screen shows for the reason.
QString reasonText(const ChatL10n& chat, ReportReason reason);

// The report dialog: eight reasons, the block box and the emergency line, ended with a
// (reason, block) answer or nothing.
class ReportDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString privacyNote READ privacyNote CONSTANT)
    // {code, text, selected}, in the reasons' order.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY changed)
    Q_PROPERTY(bool block READ block WRITE setBlock NOTIFY changed)
    Q_PROPERTY(QString blockText READ blockText CONSTANT)
    Q_PROPERTY(bool emergencyVisible READ emergencyVisible NOTIFY changed)
    Q_PROPERTY(QString emergencyText READ emergencyText CONSTANT)
    Q_PROPERTY(bool reportEnabled READ reportEnabled NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString reportText READ reportText CONSTANT)

public:
    struct Answer {
        ReportReason reason;
        bool block;
    };

    ReportDialogModel(const ChatL10n& chat, QString name, bool block, QObject* parent = nullptr);

    QString title() const { return title_; }
    QString privacyNote() const { return privacy_; }
    QVariantList reasons() const;
    bool block() const { return block_; }
    void setBlock(bool on);
    QString blockText() const { return blockText_; }
    bool emergencyVisible() const;
    QString emergencyText() const { return emergency_; }
    bool reportEnabled() const { return reason_.has_value(); }
    QString cancelText() const { return cancel_; }
    QString reportText() const { return report_; }
    std::optional<ReportReason> reason() const { return reason_; }

    void choose(ReportReason reason);
    // The reason by its server code, as the rows carry it.
    Q_INVOKABLE void chooseCode(const QString& code);
    Q_INVOKABLE void report();
    Q_INVOKABLE void cancel();

    bool answered() const { return answered_; }
    const std::optional<Answer>& answer() const { return answer_; }

signals:
    void changed();
    void closed();

private:
    void finish(std::optional<Answer> answer);

    QString title_, privacy_, blockText_, emergency_, cancel_, report_;
    QList<QPair<ReportReason, QString>> rows_;
    std::optional<ReportReason> reason_;
    bool block_;
    bool answered_ = false;
    std::optional<Answer> answer_;
};

// Where a report dialog shows: `present` puts the model on screen (it stays owned by the flow
// and says closed() when answered); `say` is the snack bar, taken before the dialog opens.
struct ReportDialogHost {
    std::function<void(ReportDialogModel*)> present;
    std::function<void(const QString&)> say;
    const ChatL10n* texts = nullptr; // English when none
};

// Asks for a reason and whether to block, then reports. True once a report was sent; false
// when dismissed or when sending failed (a block made before the failure stays).
QCoro::Task<bool> showReportDialog(ReportDialogHost host, QPointer<ChatScreenEngine> engine,
                                   QString accountId, std::optional<QString> conversationId,
                                   bool blockByDefault = true, int64_t messageCount = 0);
