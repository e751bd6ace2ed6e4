#pragma once

// The seat log: who added or removed seats and changed roles, fetched once per opening and named
// from the seat list of the moment.

#include "business/business_api.h"
#include "l10n/catalogue.h"

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <exception>
#include <optional>

class BusinessL10n;
class BusinessWatch;

// A log row's title and subtitle; names come from the seat label, or "A removed seat". Right to
// left, each name is isolated, so a line that starts with a Latin name still reads right to left.
struct AuditLine {
    QString title;
    QString subtitle;
    friend bool operator==(const AuditLine&, const AuditLine&) = default;
};
AuditLine auditLine(const BusinessL10n& texts, const AuditEntry& entry,
                    const std::function<QString(const QString&)>& seatLabel,
                    Qt::LayoutDirection direction = Qt::LeftToRight);

class AuditScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    // "loading", "failed" or "shown".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // "Nothing yet." for an empty log; empty otherwise.
    Q_PROPERTY(QString empty READ empty NOTIFY changed)
    // {key, title, subtitle} in the reply's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    explicit AuditScreenModel(BuildContext ctx, QObject* parent = nullptr);

    QString title() const;
    QString backTooltip() const;
    QString state() const;
    QString errorText() const;
    QString note() const;
    QString empty() const;
    QVariantList rows() const;

signals:
    void changed();

private:
    const BusinessL10n& texts() const;
    static QCoro::Task<void> fetch(QPointer<AuditScreenModel> self, BusinessApi* api);

    BuildContext ctx_;
    BusinessWatch* watch_;
    std::optional<QList<AuditEntry>> entries_;
    std::exception_ptr error_;
};
