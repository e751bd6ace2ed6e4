#pragma once

#include "api/messaging_records.h"
#include "l10n/catalogue.h"

#include <QAbstractListModel>
#include <QCoro/QCoroFwd>
#include <QList>
#include <QString>
#include <memory>

class HttpMessagingApi;

// The search of open groups by name: at least two characters after trimming; a success replaces
// the results, a failure only marks the search as done and keeps what was found before.
class PublicGroupsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool showNothing READ showNothing NOTIFY changed)
    Q_PROPERTY(QString nothingText READ nothingText NOTIFY changed)

public:
    enum Role { KeyRole = Qt::UserRole + 1, NameRole, SubtitleRole };

    PublicGroupsModel(std::shared_ptr<HttpMessagingApi> client, BuildContext ctx,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<GroupPreview>& results() const { return results_; }

    QString title() const;
    QString hint() const;
    QString backTooltip() const;
    bool searched() const { return searched_; }
    bool showNothing() const { return searched_ && results_.isEmpty(); }
    QString nothingText() const;
    // "<members> · <about>", or the members alone.
    QString subtitleOf(const GroupPreview& preview) const;

    Q_INVOKABLE void search(const QString& text);
    QCoro::Task<void> searchNow(QString text);
    // Asks for the join sheet of a result.
    Q_INVOKABLE void open(int row);

signals:
    void changed();
    void joinAsked(const GroupPreview& preview);

private:
    std::shared_ptr<HttpMessagingApi> client_;
    BuildContext ctx_;
    QList<GroupPreview> results_;
    bool searched_ = false;
};
