#pragma once

#include "discover/reel_draft.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class DiscoverL10n;

// The reel drafts of the active slot, newest first: reopen one in the clip editor or delete it.
class DraftsScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString deleteTip READ deleteTip CONSTANT)
    Q_PROPERTY(QString questionText READ questionText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    // "loading", "failed" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // Per draft: "id", "key", "deleteKey", "title", "subtitle", "cover" (an address or "").
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)

public:
    using Say = std::function<void(const QString&)>;
    // Pushes the clip editor with the draft, its own clips and the store; returns once it closed.
    using OpenEditor = std::function<QCoro::Task<void>(DraftPtr draft)>;

    DraftsScreen(std::shared_ptr<DraftStore> store, const DiscoverL10n& texts, QString localeName,
                 Say say, OpenEditor openEditor, QObject* parent = nullptr);
    ~DraftsScreen() override;

    QCoro::Task<void> reload();
    QCoro::Task<void> open(QString id);
    QCoro::Task<void> delete_(QString id);
    Q_INVOKABLE void start();
    Q_INVOKABLE void openNow(const QString& id);
    Q_INVOKABLE void deleteNow(const QString& id);
    // The delete question's answers: Delete, Cancel, or dismissed without one.
    Q_INVOKABLE void answer(bool yes);
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void close();

    // "Saved <short date> <short time> · <length> s", the time in local time.
    QString subtitleOf(const ReelDraft& draft) const;
    const std::optional<QList<DraftPtr>>& drafts() const { return list_; }

    QString title() const;
    QString backText() const;
    QString hint() const;
    QString emptyText() const;
    QString loadFailedText() const;
    QString deleteTip() const;
    QString questionText() const;
    QString cancelText() const;
    QString deleteText() const;
    QString state() const;
    bool empty() const { return list_ && list_->isEmpty(); }
    QVariantList rows() const;
    bool asking() const { return asking_; }

signals:
    void changed();
    // The delete question closed: 1 Delete, 0 Cancel, -1 dismissed.
    void answered(int answer);

private:
    QCoro::Task<void> loadCover(QString id, int generation);

    std::shared_ptr<DraftStore> store_;
    const DiscoverL10n& texts_;
    QString locale_;
    Say say_;
    OpenEditor openEditor_;
    std::optional<QList<DraftPtr>> list_;
    bool failed_ = false;
    bool closed_ = false;
    bool asking_ = false;
    int generation_ = 0;
    QHash<QString, std::optional<QByteArray>> covers_;
};
