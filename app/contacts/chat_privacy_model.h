#pragma once

#include "l10n/catalogue.h"
#include "shell/window_sayer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

class ChatScreenEngine;

// The switches of a chat's info screen: the group's permissions, or the direct chat's privacy.
// A switch shows the engine's value; a click asks for the change, and the value moves only when
// the engine says so, so a refused change leaves the switch where it was.
class ChatPrivacyModel : public QObject, public WindowSayer {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    // One map per visible row: key, kind ("switch", "info" or "note"), icon, title, hint,
    // value, enabled, pending.
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY changed)

public:
    struct Row {
        QString key;
        QString kind;
        QString icon;
        QString title;
        QString hint;
        bool value = false;
        bool enabled = false;
        bool pending = false;
    };

    ChatPrivacyModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                     QObject* parent = nullptr);
    ~ChatPrivacyModel() override;

    // Nothing for an unknown chat or a message request.
    bool shown() const;
    QString header() const;
    QList<Row> rows() const;
    QVariantList rowList() const;

    // The switch `key` asks for `value`: one setting, or the chat's own read receipts.
    Q_INVOKABLE void change(const QString& key, bool value);

signals:
    void changed();

private:
    QPointer<ChatScreenEngine> engine_;
    QString id_;
    BuildContext ctx_;
    QSet<QString> pending_;
};
