#pragma once

#include "profiles_public/profiles_env.h"

#include <QCoro/QCoroFwd>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class MyShelvesList;
class ReelGridTab;
struct MyReel;

// What a library box shows before it is opened: how many reels were counted, the covers of the
// first three (none for a reel without one) and whether the server holds more.
struct LibraryPeek {
    int count = 0;
    QList<std::optional<QString>> covers;
    bool more = false;
    friend bool operator==(const LibraryPeek&, const LibraryPeek&) = default;
};

// The own reels that count for the private box: only-me ones and drafts (a reel sent without a
// status reads as a draft).
QList<MyReel> privateReels(const QList<MyReel>& reels);

// One opened box of the library: its reels as a grid under the box's title.
class LibraryBoxPage final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QObject* tab READ tabObject CONSTANT)
public:
    LibraryBoxPage(QString title, QString backText, std::unique_ptr<ReelGridTab> tab,
                   QObject* parent = nullptr);
    ~LibraryBoxPage() override;
    QString title() const { return title_; }
    QString backText() const { return backText_; }
    ReelGridTab& tab() const { return *tab_; }
    QObject* tabObject() const;

private:
    QString title_, backText_;
    std::unique_ptr<ReelGridTab> tab_;
};

// The acting profile's saved, reposted, liked and private reels as four boxes, and below them
// its own shelves. A box opens its collection; the private one opens the page the caller builds.
class LibraryScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    // Per box in the grid's order: key, box, title, subtitle, icon and thumbs (one source per
    // peeked cover, empty for the placeholder) with their keys.
    Q_PROPERTY(QVariantList boxes READ boxes NOTIFY changed)
    Q_PROPERTY(QObject* shelves READ shelvesObject CONSTANT)
public:
    // The private box's page: its kind and an owned model, titled by the library.
    struct Page {
        QString kind;
        QObject* model = nullptr;
    };
    using PrivateBody = std::function<Page(const QString& title)>;

    LibraryScreen(ProfilesEnv env, QString handle, PrivateBody privateBody,
                  QObject* parent = nullptr);
    ~LibraryScreen() override;

    // Starts the four peeks together; later calls do nothing.
    Q_INVOKABLE void start();
    QString title() const;
    QString hint() const;
    QString backText() const;
    QVariantList boxes() const;
    QObject* shelvesObject() const;
    MyShelvesList& shelves() const { return *shelves_; }
    std::optional<LibraryPeek> peek(const QString& box) const;
    QString subtitle(const QString& box) const;

    Q_INVOKABLE void open(const QString& box);
    // Pushes the box's page and yields once it has closed; the peeks stay as they were.
    QCoro::Task<void> openBox(QString box);

signals:
    void changed();

private:
    QCoro::Task<void> peekBox(QString box);

    ProfilesEnv env_;
    QString handle_;
    PrivateBody privateBody_;
    QHash<QString, LibraryPeek> peeks_;
    std::unique_ptr<MyShelvesList> shelves_;
    bool started_ = false;
};

// Pushes the library ("library") of the profile with this handle and yields once it has closed.
QCoro::Task<void> openReelsLibrary(ProfilesEnv env, QString handle,
                                   LibraryScreen::PrivateBody privateBody);
