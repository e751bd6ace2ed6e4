#pragma once

#include "chat/thread_rows.h"

class Clock;

// The archived chats: the archived threads in the engine's order (pins stay where they are),
// rebuilt on every change of the engine. There is no empty text.
class ArchivedModel : public ThreadRowsModel {
    Q_OBJECT
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)

public:
    ArchivedModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                  ChatListNavigator* navigator, QObject* parent = nullptr);
    QString title() const;
    QString help() const;
    QString backTooltip() const;

signals:
    void changed();

private:
    void rebuild();
    Clock& clock_;
};

// The incoming message requests, newest first, rebuilt on every change of the engine.
class RequestsModel : public ThreadRowsModel {
    Q_OBJECT
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

public:
    RequestsModel(ChatScreenEngine& engine, BuildContext ctx, Clock& clock,
                  ChatListNavigator* navigator, QObject* parent = nullptr);
    QString title() const;
    QString help() const;
    QString backTooltip() const;
    bool showEmpty() const { return rows().isEmpty(); }
    QString emptyText() const;

signals:
    void changed();

private:
    void rebuild();
    Clock& clock_;
};
