/*
 * Serves the loaded catalogues to QML and keeps them current when the language changes. Each
 * engine has a QmlState as a direct child, which wraps the resources of the installed scope, or of
 * a private English scope while none is installed. Every L10nAttached copies those wrappers into
 * its property map and refreshes on the state's changed signal. BuildContext::of gives C++ code
 * the same scope, with the direction found along the item's ancestors.
 */
#include "l10n/l10n_qml.h"

#include "l10n/locale_scope.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace l10n {

namespace {

// The name by which an engine's state is found. installLocaleScope and BuildContext::of spell it
// out again, so all three must stay equal.
constexpr const char* kStateName = "varnokL10nState";

QmlState* globalEnglish() {
    // Has no parent and is never deleted, so it serves objects without an engine for the whole
    // run.
    static QmlState* state = new QmlState(nullptr, nullptr);
    return state;
}

} // namespace

QmlState::QmlState(LocaleScope* scope, QObject* parent)
    : QObject(parent) {
    setObjectName(QString::fromLatin1(kStateName));
    setScope(scope);
}

QmlState::~QmlState() = default;

QmlState* QmlState::of(QObject* object) {
    QQmlEngine* engine = object ? qmlEngine(object) : nullptr;
    if (!engine)
        return globalEnglish();
    if (auto* s = engine->findChild<QmlState*>(QString::fromLatin1(kStateName),
                                               Qt::FindDirectChildrenOnly))
        return s;
    // Becomes a child of the engine under the shared name, so a later installLocaleScope finds it
    // and switches the objects already attached to it.
    return new QmlState(nullptr, engine);
}

void QmlState::setScope(LocaleScope* scope) {
    // Also keeps a repeated call with the same scope from leaving two connections, and so two
    // rebuilds per change.
    if (scope_)
        disconnect(scope_, nullptr, this, nullptr);
    scope_ = scope;
    if (!scope_) {
        // Nothing installed: English, as every accessor falls back to.
        if (!english_) {
            english_ = std::make_unique<LocaleScope>();
            english_->setFixedLocale(Locale(QStringLiteral("en")));
        }
    } else {
        english_.reset();
        connect(scope_, &LocaleScope::changed, this, &QmlState::rebuild);
    }
    rebuild();
}

void QmlState::rebuild() {
    const LocaleScope* s = scope_ ? scope_.data() : english_.get();
    // english_ exists only while no scope is installed, so both being null means the installed
    // scope was destroyed. setScope makes the English scope and runs rebuild again, hence the
    // return.
    if (!s) {
        // The installed scope is gone: fall back to English like a stray dialog.
        setScope(nullptr);
        return;
    }
    // The old wrappers are set aside and outlive the signal below, because bindings read them
    // until they have moved to the new ones.
    const QVariantHash old = families_;
    families_.clear();
    for (const auto& l : s->loaded()) {
        const QString name = l.delegate->qmlName();
        // The first delegate to supply a wrapper under a name keeps it; one that returns null
        // leaves the name open for the next.
        if (name.isEmpty() || families_.contains(name))
            continue;
        if (QObject* w = l.delegate->wrapForQml(*l.resource, this))
            families_.insert(name, QVariant::fromValue(w));
    }
    emit changed();
    // Bindings still hold the old wrappers until they re-evaluate.
    for (const QVariant& v : old)
        if (QObject* o = v.value<QObject*>())
            o->deleteLater();
}

} // namespace l10n

L10nAttached::L10nAttached(QObject* owner)
    : QQmlPropertyMap(this, owner)
    , state_(l10n::QmlState::of(owner)) {
    connect(state_, &l10n::QmlState::changed, this, &L10nAttached::refresh);
    refresh();
}

void L10nAttached::refresh() {
    for (auto it = state_->families().begin(); it != state_->families().end(); ++it)
        insert(it.key(), it.value());
    emit languageChanged();
}

QVariant L10nAttached::updateValue(const QString& key, const QVariant&) {
    return value(key); // catalogues are read-only from QML
}

Qt::LayoutDirection L10nAttached::direction() const {
    if (direction_)
        return *direction_;
    return rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void L10nAttached::setDirection(Qt::LayoutDirection d) {
    // An unset direction differs from every value, so setting the scope's own direction still
    // counts as explicit and stops following the scope.
    if (direction_ == d)
        return;
    direction_ = d;
    emit directionChanged();
}

void L10nAttached::resetDirection() {
    if (!direction_)
        return;
    direction_.reset();
    emit directionChanged();
}

bool L10nAttached::rightToLeft() const {
    const LocaleScope* s = state_ ? state_->scope() : nullptr;
    if (!s)
        return false;
    return s->direction() == Qt::RightToLeft;
}

QString L10nAttached::localeName() const {
    const LocaleScope* s = state_ ? state_->scope() : nullptr;
    return s ? s->locale().language : QStringLiteral("en");
}

L10nAttached* L10nQml::qmlAttachedProperties(QObject* object) {
    return new L10nAttached(object);
}

void installLocaleScope(QQmlEngine& engine, LocaleScope& scope) {
    auto* state = engine.findChild<l10n::QmlState*>(QStringLiteral("varnokL10nState"),
                                                    Qt::FindDirectChildrenOnly);
    if (state)
        state->setScope(&scope);
    else
        new l10n::QmlState(&scope, &engine);
}

BuildContext BuildContext::of(const QQuickItem* item) {
    BuildContext ctx;
    QQmlEngine* engine = item ? qmlEngine(item) : nullptr;
    if (engine)
        if (auto* state = engine->findChild<l10n::QmlState*>(QStringLiteral("varnokL10nState"),
                                                             Qt::FindDirectChildrenOnly))
            ctx.scope = state->scope();
    for (const QQuickItem* it = item; it; it = it->parentItem()) {
        // The false only looks up an attached object and never creates one, so walking the
        // ancestors leaves them untouched. The walk starts at the item itself, and the nearest
        // explicit direction wins over the scope's.
        auto* a = qobject_cast<L10nAttached*>(qmlAttachedPropertiesObject<L10nQml>(it, false));
        if (a && a->explicitDirection()) {
            ctx.direction = a->explicitDirection();
            return ctx;
        }
    }
    if (ctx.scope)
        ctx.direction = ctx.scope->direction();
    return ctx;
}
