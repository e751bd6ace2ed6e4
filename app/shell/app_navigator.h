#pragma once

#include <QCoro/QCoroFwd>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <coroutine>

// The one app navigator: the pages pushed above the home view, bottom first. The QML stack shows
// what this holds and tells it when it dropped a page on its own.
class AppNavigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY changed)
    // The window-level overlays (sheets, dialogs) above every page, bottom first: per entry
    // "kind" and "model".
    Q_PROPERTY(QVariantList overlays READ overlays NOTIFY overlaysChanged)

public:
    struct Page {
        QString kind;
        QPointer<QObject> model;
    };

    explicit AppNavigator(QObject* parent = nullptr);
    ~AppNavigator() override;

    // kind names the QML page: "addAccount", "restore", "publicProfile" or "devices". An owned
    // model is deleted once the page has gone from the stack and from the screen.
    void push(const QString& kind, QObject* model, bool owned = false);
    // Takes the page and every page above it off the stack.
    Q_INVOKABLE void pop(QObject* model);
    void popToHome();
    // Takes the page (and any above it) off and pushes `next` in its place; nothing when the
    // page is not on the stack.
    void replace(QObject* model, const QString& kind, QObject* next, bool owned = true);
    // Returns once the page is no longer on the stack (at once when it is not), or once the
    // navigator goes.
    QCoro::Task<void> untilClosed(QObject* model);

    int depth() const { return int(pages_.size()); }
    const QList<Page>& pages() const { return pages_; }
    QString topKind() const { return pages_.isEmpty() ? QString() : pages_.last().kind; }
    QObject* top() const { return pages_.isEmpty() ? nullptr : pages_.last().model.data(); }
    bool holds(const QObject* model) const;

    // The QML stack no longer shows the page (after its transition, or a back gesture).
    Q_INVOKABLE void removed(QObject* model);

    // Shows `model` above the pages and the home view, as the QML of `kind` ("accountsSheet",
    // "joinSheet", ...). An owned model is deleted once it is dismissed.
    void present(const QString& kind, QObject* model, bool owned = true);
    Q_INVOKABLE void dismiss(QObject* model);
    QVariantList overlays() const;
    bool presents(const QObject* model) const;

signals:
    // The QML stack follows these.
    void pushed(const QString& kind, QObject* model);
    void popped(QObject* model);
    void poppedAll();
    // A page left the stack.
    void closed(QObject* model);
    void changed();
    void overlaysChanged();

private:
    struct Waiter {
        QObject* model;
        std::coroutine_handle<> handle;
    };
    struct Closing;
    void close(qsizetype from);
    void release(QObject* model);

    QList<Page> pages_;
    struct Overlay {
        QString kind;
        QPointer<QObject> model;
        bool owned;
    };
    QList<Overlay> overlays_;
    QList<QPointer<QObject>> owned_;
    // Owned models the screen still shows while their page slides out.
    QList<QObject*> onScreen_;
    // Coroutines waiting for a page to leave; resumed once it has, after the stack has settled.
    QList<Waiter> waiters_;
    bool going_ = false;
};
