#pragma once

// The shared shape of every generated catalogue family: language tables of pre-split segments,
// the catalogue base class and the delegate interface of the localization scope.

#include "l10n/catalogue_table.h"
#include "l10n/l10n_locale.h"

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QObject;
class LocaleScope;

namespace l10n {

// One argument as the key member received it.
struct Arg {
    QStringView text;
    int number = 0;
    bool isNumber = false;
    Arg(const QString& s)
        : text(s) {}
    Arg(int n)
        : number(n)
        , isNumber(true) {}
};

QString renderForm(const Form& form, std::span<const Arg> args, const QString& localeName);
QString renderText(const Entry& entry, std::span<const Arg> args, const QString& localeName);
QString renderPlural(const Entry& entry, int count, std::span<const Arg> args,
                     const QString& localeName);
// The same text added to the end of `out`, for lines built from many parts without a string of
// each part's own.
void appendPlural(QString& out, const Entry& entry, int count, std::span<const Arg> args,
                  const QString& localeName);

} // namespace l10n

// Anything a localization delegate loads into the scope.
class L10nResource {
public:
    virtual ~L10nResource() = default;
};

// Base of every family: the language's code and its table, nothing else.
class L10nCatalogue : public L10nResource {
public:
    const QString& localeName() const { return localeName_; }

protected:
    L10nCatalogue(QString localeName, const l10n::Table* table)
        : localeName_(std::move(localeName))
        , table_(table) {}
    const l10n::Entry& entry(std::size_t i) const { return table_->entries[i]; }

private:
    QString localeName_;
    const l10n::Table* table_;
};

// The toolkit's localization delegate: one resource type, loaded synchronously.
class LocalizationDelegate {
public:
    virtual ~LocalizationDelegate() = default;
    virtual QByteArrayView resourceType() const = 0;
    virtual bool isSupported(const Locale& locale) const = 0;
    virtual std::unique_ptr<L10nResource> load(const Locale& locale) const = 0;
    virtual bool shouldReload(const LocalizationDelegate& old) const = 0;
    // The name under which QML reaches the loaded resource ("chat", "toolkit"); empty for none.
    virtual QString qmlName() const { return {}; }
    virtual QObject* wrapForQml(const L10nResource&, QObject* /*parent*/) const { return nullptr; }
};

// What a screen was built under: the scope above it and the text direction in force there.
struct BuildContext {
    const LocaleScope* scope = nullptr;
    std::optional<Qt::LayoutDirection> direction;

    // The scope the item lives under; the direction of the nearest ancestor that sets
    // L10n.direction, else the scope's.
    static BuildContext of(const class QQuickItem* item);
};

namespace l10n {
// The resource of the given type that the context's scope holds, or null.
const L10nResource* resourceOf(const BuildContext& ctx, QByteArrayView type);
} // namespace l10n
