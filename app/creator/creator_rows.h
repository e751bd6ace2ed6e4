#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace creator {

// The rows of a creator list as QML reads them: each row a map whose keys are the roles. A new
// set of rows replaces the old one whole, since every list rebuilds from its last answer.
class CreatorRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit CreatorRows(QStringList roles, QObject* parent = nullptr);
    ~CreatorRows() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<QVariantMap>& rows() const { return rows_; }
    // The row whose "key" is key; empty when none.
    QVariantMap byKey(const QString& key) const;
    void setRows(QList<QVariantMap> rows);

signals:
    void countChanged();

private:
    QStringList roles_;
    QList<QVariantMap> rows_;
};

} // namespace creator
