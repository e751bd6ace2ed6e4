#pragma once

#include "l10n/catalogue.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

class ChatOpener;
class ChatScreenEngine;
class Clock;

// The search screen: the results of the engine's search for the field's text, rebuilt on every
// keystroke, one worded row per result in the engine's order.
class SearchScreenModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString onDeviceText READ onDeviceText NOTIFY changed)
    Q_PROPERTY(bool showNothing READ showNothing NOTIFY changed)
    Q_PROPERTY(QString nothingText READ nothingText NOTIFY changed)

public:
    struct Row {
        QString key; // "search-thread-<conversation id>" or "search-message-<message id>"
        QString conversationId;
        QString title;
        bool group = false;
        QString initials;
        QColor fill;
        QString photo;
        QString subtitle; // a message result's text
        QString time;     // a message result's time
    };
    enum Role {
        KeyRole = Qt::UserRole + 1,
        IdRole,
        TitleRole,
        GroupRole,
        InitialsRole,
        FillRole,
        PhotoRole,
        SubtitleRole,
        TimeRole,
    };

    SearchScreenModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock, ChatOpener& opener,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row>& rows() const { return rows_; }

    QString query() const { return query_; }
    void setQuery(const QString& text);
    QString searchHint() const;
    QString backTooltip() const;
    QString onDeviceText() const;
    // Only a query that is not blank and found nothing says so.
    bool showNothing() const;
    QString nothingText() const;

    // Shows the result's conversation in place of the search screen.
    Q_INVOKABLE void open(int row);

signals:
    void changed();

private:
    void rebuild();

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    Clock& clock_;
    ChatOpener& opener_;
    QString query_;
    QList<Row> rows_;
};
