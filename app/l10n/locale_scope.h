#pragma once

#include "l10n/catalogue.h"

#include <QObject>
#include <optional>
#include <vector>

class ToolkitL10n;

// The app's localization scope: resolves the locale from the fixed (settings) locale or the
// device's locales and holds one resource per delegate type for it.
class LocaleScope : public QObject {
    Q_OBJECT

public:
    struct Loaded {
        const LocalizationDelegate* delegate;
        std::unique_ptr<L10nResource> resource;
    };

    // Device locales start from QLocale::uiLanguages().
    explicit LocaleScope(std::vector<const LocalizationDelegate*> delegates,
                         QObject* parent = nullptr);
    explicit LocaleScope(QObject* parent = nullptr);
    ~LocaleScope() override;

    void setFixedLocale(std::optional<Locale> locale);
    void setDeviceLocales(std::vector<Locale> locales);

    const Locale& locale() const { return locale_; }
    Qt::LayoutDirection direction() const;
    const L10nResource* resource(QByteArrayView type) const;
    const std::vector<Loaded>& loaded() const { return loaded_; }

    // Sets the application's layout direction and the process-wide right-to-left flag.
    void applyToApplication() const;
    // Applies the direction now and again on every change of language, before `changed` is
    // emitted: what rebuilds on the change already reads the new direction.
    void setAppliesToApplication(bool applies);

signals:
    // The resolved locale changed and every resource was reloaded.
    void changed();

private:
    void resolve();

    std::vector<const LocalizationDelegate*> delegates_;
    std::optional<Locale> fixed_;
    std::vector<Locale> device_;
    Locale locale_;
    std::vector<Loaded> loaded_;
    bool applies_ = false;
};

// The delegates the app root installs, in order: the twelve families, the toolkit's three,
// then the three borrowing wrappers.
std::vector<const LocalizationDelegate*> appDelegates();

// Runs `reword` on `receiver` whenever the context's scope changes language, while the receiver
// lives: a screen that stays open while the language changes words itself again.
template <class Receiver, class Reword>
void rewordOnLanguageChange(const BuildContext& ctx, Receiver* receiver, Reword reword) {
    if (ctx.scope)
        QObject::connect(ctx.scope, &LocaleScope::changed, receiver, reword);
}

// The standard controls' texts of the context's scope (borrowed for Kurdish), else English.
const ToolkitL10n& toolkitTexts(const BuildContext& ctx);

// A context for code that holds a scope but no item: the scope and its direction.
BuildContext contextOf(const LocaleScope& scope);

// The direction of the context's scope as it is now, which follows a change of language; the
// context's own without a scope.
Qt::LayoutDirection directionNow(const BuildContext& ctx);

// A forward chevron or arrow drawn for the context's direction now: pointing to the end side.
QString forwardChevron(const BuildContext& ctx);
QString forwardArrow(const BuildContext& ctx);
