#pragma once

// The language of the mounted app, for the state objects the shell builds outside any QML
// scope: the root, the home shell, their sheets, prompts and snack texts.
#include "l10n/l10n_locale.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

class LocaleScope;
struct BuildContext;

class AppLanguage : public QObject {
    Q_OBJECT

public:
    static AppLanguage& instance();

    // The app mount's scope while it is mounted; nullptr once it goes.
    void follow(const LocaleScope* scope);
    // The followed scope's locale; English while nothing is followed.
    Locale locale() const;
    // A context for view-models the shell builds outside QML: the followed scope, or none
    // (English).
    BuildContext context() const;

signals:
    // After the followed scope reloaded for another language, or the scope went.
    void changed();

private:
    QPointer<const LocaleScope> scope_;
    QMetaObject::Connection link_;
};

// A family's catalogue in a language, English where the language has none. Each language's
// catalogue is made once and kept for the whole run, so a reference that a sheet or prompt holds
// stays valid after the language changes.
template <typename Family>
const Family& keptCatalogue(std::unique_ptr<Family> (*lookup)(const Locale&),
                            const Locale& locale) {
    static std::map<QString, std::unique_ptr<Family>> made;
    std::unique_ptr<Family>& held = made[locale.toString()];
    if (!held) {
        try {
            held = lookup(locale);
        } catch (...) {
            held = lookup(Locale(QStringLiteral("en")));
        }
    }
    return *held;
}

// A family's catalogue in the app's language.
template <typename Family>
const Family& inAppLanguage(std::unique_ptr<Family> (*lookup)(const Locale&)) {
    return keptCatalogue(lookup, AppLanguage::instance().locale());
}
