#pragma once

// QML access: `L10n.chat.more`, `L10n.toolkit.cancel`, `L10n.rightToLeft`, `L10n.localeName`
// and the settable `L10n.direction` of a subtree. QML cannot attach properties to a singleton,
// so `L10n` is an attaching type whose attached object serves the engine's installed scope
// (English when none is installed).

#include "l10n/locale_scope.h"

#include <QObject>
#include <QPointer>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
class QQmlEngine;

namespace l10n {

// One per engine: the QML wrappers of the scope's current resources.
class QmlState : public QObject {
    Q_OBJECT

public:
    QmlState(LocaleScope* scope, QObject* parent);
    ~QmlState() override;
    static QmlState* of(QObject* object);

    void setScope(LocaleScope* scope);
    LocaleScope* scope() const { return scope_; }
    const QVariantHash& families() const { return families_; }

signals:
    void changed();

private:
    void rebuild();

    QPointer<LocaleScope> scope_;
    std::unique_ptr<LocaleScope> english_;
    QVariantHash families_;
};

} // namespace l10n

class L10nAttached : public QQmlPropertyMap {
    Q_OBJECT
    Q_PROPERTY(Qt::LayoutDirection direction READ direction WRITE setDirection RESET resetDirection
                   NOTIFY directionChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)

public:
    explicit L10nAttached(QObject* owner);

    Qt::LayoutDirection direction() const;
    void setDirection(Qt::LayoutDirection d);
    void resetDirection();
    // The direction this object sets for its subtree, if it sets one.
    std::optional<Qt::LayoutDirection> explicitDirection() const { return direction_; }
    bool rightToLeft() const;
    QString localeName() const;

signals:
    void directionChanged();
    void languageChanged();

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    void refresh();

    QPointer<l10n::QmlState> state_;
    std::optional<Qt::LayoutDirection> direction_;
};

class L10nQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_UNCREATABLE("L10n is reached through its attached properties")
    QML_ATTACHED(L10nAttached)

public:
    static L10nAttached* qmlAttachedProperties(QObject* object);
};

// Makes the scope the one QML of this engine reads.
void installLocaleScope(QQmlEngine& engine, LocaleScope& scope);
