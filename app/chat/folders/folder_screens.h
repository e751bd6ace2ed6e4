#pragma once

#include "l10n/catalogue.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class ChatScreenEngine;

// The folder flows and the screens they open. The chats tab shows what `present` hands it:
// "folders" and "folderEdit" as pages, "folderName", "folderLimit" and "addToFolder" over them.
class FolderFlows : public QObject {
    Q_OBJECT
public:
    using Present = std::function<void(const QString& kind, QObject* model)>;
    using NameResult = std::function<void(std::optional<QString>)>;

    // Models it makes are children of `owner`, which deletes them when their screen goes.
    FolderFlows(ChatScreenEngine& engine, BuildContext ctx, QObject* owner, Present present,
                QObject* parent = nullptr);

    void openFolders();
    void editFolder(const QString& folderId);
    // Asks a name and creates the folder, holding the chat when one is given; at the folder
    // limit, the limit dialog instead.
    void createFolderFlow(std::optional<QString> conversationId = std::nullopt);
    // The trimmed name, none when cancelled or empty.
    void askFolderName(const QString& initial, NameResult result);
    // The sheet of folders to tick; without folders, straight to creating one with the chat.
    void showAddToFolder(const QString& conversationId);
    // Unpins a pinned chat, pins another; the limit dialog when the pin limit refuses it.
    void togglePinChat(const QString& conversationId, std::function<void()> failed = {});
    void setChatInFolder(const QString& folderId, const QString& conversationId, bool add);

private:
    void showLimit(const QString& text);

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    QPointer<QObject> owner_;
    Present present_;
};

// The name dialog of a new or renamed folder.
class FolderNameDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString initial READ initial CONSTANT)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)

public:
    FolderNameDialogModel(QString initial, BuildContext ctx, FolderFlows::NameResult result,
                          QObject* parent = nullptr);

    QString title() const;
    QString label() const;
    QString initial() const { return initial_; }
    int maxLength() const;
    QString cancelText() const;
    QString saveText() const;

    // Enter in the field and the save button both save the field's text.
    Q_INVOKABLE void save(const QString& typed);
    Q_INVOKABLE void cancel();

signals:
    void finished();
    void changed();

private:
    void answer(std::optional<QString> typed);

    QString initial_;
    BuildContext ctx_;
    FolderFlows::NameResult result_;
};

// A limit reached: folders or pinned chats.
class LimitDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString okText READ okText NOTIFY changed)

public:
    LimitDialogModel(QString text, BuildContext ctx, QObject* parent = nullptr);
    QString title() const;
    QString text() const { return text_; }
    QString okText() const;
    Q_INVOKABLE void close() { emit finished(); }

signals:
    void finished();
    void changed();

private:
    QString text_;
    BuildContext ctx_;
};

// The folder list, in display order.
class ChatFoldersModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString newFolderText READ newFolderText NOTIFY changed)

public:
    enum Role { KeyRole = Qt::UserRole + 1, FolderIdRole, NameRole, CountRole };

    ChatFoldersModel(ChatScreenEngine& engine, BuildContext ctx, FolderFlows& flows,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString title() const;
    QString hint() const;
    QString backTooltip() const;
    bool showEmpty() const { return rows_.isEmpty(); }
    QString emptyText() const;
    QString newFolderText() const;

    struct Row {
        QString key;
        QString id;
        QString name;
        int count = 0;
    };
    const QList<Row>& rows() const { return rows_; }

    Q_INVOKABLE void open(const QString& folderId);
    // A row dragged from one place of the list to another.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void newFolder();

signals:
    void changed();

private:
    void rebuild();

    QPointer<ChatScreenEngine> engine_;
    BuildContext ctx_;
    QPointer<FolderFlows> flows_;
    QList<Row> rows_;
};

// One folder's editor: its chats to tick, rename and delete.
class FolderEditModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip NOTIFY changed)
    Q_PROPERTY(QString renameTooltip READ renameTooltip NOTIFY changed)
    Q_PROPERTY(QString deleteTooltip READ deleteTooltip NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTooltip NOTIFY changed)
    Q_PROPERTY(QString deleteBody READ deleteBody NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY changed)

public:
    enum Role { KeyRole = Qt::UserRole + 1, ConversationIdRole, TitleRole, CheckedRole };

    FolderEditModel(ChatScreenEngine& engine, QString folderId, BuildContext ctx,
                    FolderFlows& flows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool exists() const { return exists_; }
    QString title() const { return title_; }
    QString backTooltip() const;
    QString renameTooltip() const;
    QString deleteTooltip() const;
    QString heading() const;
    QString deleteBody() const;
    QString cancelText() const;
    QString deleteText() const;

    struct Row {
        QString key;
        QString conversationId;
        QString title;
        bool checked = false;
    };
    const QList<Row>& rows() const { return rows_; }

    Q_INVOKABLE void rename();
    Q_INVOKABLE void setChat(const QString& conversationId, bool add);
    // The confirmed delete: the folder goes and the page asks to close.
    Q_INVOKABLE void confirmDelete();

signals:
    void changed();
    void closeRequested();

private:
    void rebuild();

    QPointer<ChatScreenEngine> engine_;
    QString folderId_;
    BuildContext ctx_;
    QPointer<FolderFlows> flows_;
    bool exists_ = false;
    QString title_;
    QList<Row> rows_;
};

// The add-to-folder sheet of one chat.
class AddToFolderModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString newFolderText READ newFolderText NOTIFY changed)

public:
    enum Role { KeyRole = Qt::UserRole + 1, FolderIdRole, NameRole, CheckedRole };

    AddToFolderModel(ChatScreenEngine& engine, QString conversationId, BuildContext ctx,
                     FolderFlows& flows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString heading() const;
    QString newFolderText() const;

    struct Row {
        QString key;
        QString folderId;
        QString name;
        bool checked = false;
    };
    const QList<Row>& rows() const { return rows_; }

    Q_INVOKABLE void setIn(const QString& folderId, bool add);
    // A new folder holding the chat; the sheet stays and shows it ticked.
    Q_INVOKABLE void newFolder();

signals:
    void changed();

private:
    void rebuild();

    QPointer<ChatScreenEngine> engine_;
    QString conversationId_;
    BuildContext ctx_;
    QPointer<FolderFlows> flows_;
    QList<Row> rows_;
};
