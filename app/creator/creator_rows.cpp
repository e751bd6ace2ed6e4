/*
 * Backs a flat QML list with string-keyed maps. The role names given at construction are numbered
 * from Qt::UserRole up, and data() undoes that numbering to find the map entry.
 */
#include "creator/creator_rows.h"

namespace creator {

CreatorRows::CreatorRows(QStringList roles, QObject* parent)
    : QAbstractListModel(parent)
    , roles_(std::move(roles)) {}

CreatorRows::~CreatorRows() = default;

int CreatorRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CreatorRows::data(const QModelIndex& index, int role) const {
    // Qt::UserRole + 2 gives 2, the third name in roles_; a built-in role such as Qt::DisplayRole
    // gives a negative column and so an empty QVariant.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= rows_.size() || column < 0 || column >= roles_.size())
        return {};
    return rows_[index.row()].value(roles_[column]);
}

QHash<int, QByteArray> CreatorRows::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + i, roles_[i].toUtf8());
    return names;
}

QVariantMap CreatorRows::byKey(const QString& key) const {
    for (const QVariantMap& row : rows_)
        if (row.value(QStringLiteral("key")).toString() == key)
            return row;
    return {};
}

void CreatorRows::setRows(QList<QVariantMap> rows) {
    // Compared before the move, since afterwards rows_ already has the new size.
    const bool counted = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (counted)
        emit countChanged();
}

} // namespace creator
