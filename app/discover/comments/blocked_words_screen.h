#pragma once

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

class DiscoverApi;
class DiscoverL10n;

// A creator's blocked words: comments on their reels that hold one are kept back for review.
// The list lives on the server; edits count only once saved.
class BlockedWordsScreen final : public QObject {
    Q_OBJECT
    // "loading", "failed" or "list"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString loadFailedText READ loadFailedText CONSTANT)
    Q_PROPERTY(QString addText READ addText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // Per word: "word", "key", "removeKey", "removeText".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY fieldChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY fieldChanged)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    static constexpr int kMaxWords = 100;
    static constexpr qsizetype kMaxWordLength = 50;

    using Say = std::function<void(const QString&)>;

    BlockedWordsScreen(DiscoverApi& client, const DiscoverL10n& texts, Say say,
                       QObject* parent = nullptr);
    ~BlockedWordsScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove(const QString& word);
    Q_INVOKABLE void start();
    Q_INVOKABLE void saveNow();
    // The screen left: late answers are dropped and the typed text goes.
    Q_INVOKABLE void close();

    QString state() const;
    QString title() const;
    QString backText() const;
    QString hint() const;
    QString loadFailedText() const;
    QString addText() const;
    QString saveText() const;
    QString countText() const;
    QVariantList chips() const;
    QString field() const { return field_; }
    // Cut at kMaxWordLength units, never inside a surrogate pair.
    void setField(const QString& text);
    bool fieldEnabled() const;
    bool addEnabled() const;
    bool saveEnabled() const;
    bool removeEnabled() const { return !saving_; }
    bool saving() const { return saving_; }

    const std::optional<QStringList>& words() const { return words_; }
    bool loadFailed() const { return loadFailed_; }
    bool isChanged() const { return changed_; }

signals:
    void changed();
    void fieldChanged();

private:
    QPointer<DiscoverApi> client_;
    const DiscoverL10n& texts_;
    Say say_;
    bool closed_ = false;
    QString field_;
    std::optional<QStringList> words_;
    bool loadFailed_ = false;
    bool saving_ = false;
    bool changed_ = false;
};
