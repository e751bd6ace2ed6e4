/*
 * Builds the resources behind the toolkit's three delegates from one toolkit catalogue per load,
 * each adding what its controls need, such as number formats or a text direction. Two groups of
 * delegates divide the languages: the plain ones take the twelve of the toolkit table, and the
 * Borrowed wrappers take ckb and ku and load a lender's language through the plain ones. No locale
 * is accepted by both groups. The delegates are function-local statics, handed out by reference
 * and alive for the rest of the run.
 */
#include "l10n/fallback_localizations.h"

#include "l10n/number_format.h"
#include "l10n/toolkit/toolkit_l10n.h"
#include "l10n/toolkit/toolkit_l10n_qml.h"

namespace {

// The twelve languages the toolkit table covers.
bool toolkitSupports(const Locale& locale) {
    // Together with ckb and ku these make up the fourteen catalogue languages; a language added to
    // the toolkit table must be added here too, or its delegates refuse it.
    static const QStringList langs{"ar", "da", "de", "en", "es", "fa",
                                   "fi", "it", "nb", "pt", "sv", "ur"};
    return langs.contains(canonicalLanguage(locale.language));
}

// Expects the bare code of a loaded catalogue. ckb needs no entry, since its texts are borrowed
// and arrive here as "ar".
Qt::LayoutDirection directionOf(const QString& code) {
    return code == u"ar" || code == u"fa" || code == u"ur" ? Qt::RightToLeft : Qt::LeftToRight;
}

// The wrapper gets a freshly looked-up catalogue, not a reference to t, so it does not lean on the
// lifetime of the loaded resource.
QObject* toolkitQml(const ToolkitL10n& t, QObject* parent) {
    return new ToolkitL10nQml(lookupToolkitL10n(Locale(t.localeName())), parent);
}

class StandardControlsDelegate final : public LocalizationDelegate {
public:
    QByteArrayView resourceType() const override { return "StandardControlsL10n"; }
    bool isSupported(const Locale& l) const override { return toolkitSupports(l); }
    std::unique_ptr<L10nResource> load(const Locale& l) const override {
        auto texts = lookupToolkitL10n(l);
        // Read the name before the catalogue is moved away on the next line; afterwards texts is
        // null.
        QLocale formats = l10n::formatLocaleFor(texts->localeName());
        return std::make_unique<StandardControlsL10n>(std::move(texts), formats);
    }
    bool shouldReload(const LocalizationDelegate&) const override { return false; }
    // Screens take the standard-control labels from L10n.toolkit.
    QString qmlName() const override { return QStringLiteral("toolkit"); }
    QObject* wrapForQml(const L10nResource& r, QObject* parent) const override {
        // The cast is unchecked, so r must come from this delegate's load, or from the Borrowed
        // wrapper around it, which yields the same type.
        return toolkitQml(static_cast<const StandardControlsL10n&>(r).texts(), parent);
    }
};

class BasicWidgetsDelegate final : public LocalizationDelegate {
public:
    QByteArrayView resourceType() const override { return "BasicWidgetsL10n"; }
    bool isSupported(const Locale& l) const override { return toolkitSupports(l); }
    std::unique_ptr<L10nResource> load(const Locale& l) const override {
        auto texts = lookupToolkitL10n(l);
        // Taken from the catalogue that was loaded, not from the requested locale, so texts and
        // direction agree. It too must come before the move.
        const Qt::LayoutDirection d = directionOf(texts->localeName());
        return std::make_unique<BasicWidgetsL10n>(std::move(texts), d);
    }
    bool shouldReload(const LocalizationDelegate&) const override { return false; }
};

class IosControlsDelegate final : public LocalizationDelegate {
public:
    QByteArrayView resourceType() const override { return "IosControlsL10n"; }
    bool isSupported(const Locale& l) const override { return toolkitSupports(l); }
    std::unique_ptr<L10nResource> load(const Locale& l) const override {
        return std::make_unique<IosControlsL10n>(lookupToolkitL10n(l));
    }
    bool shouldReload(const LocalizationDelegate&) const override { return false; }
};

// Lends a toolkit delegate to ckb and ku: the same resource type, loaded for the lender.
class Borrowed final : public LocalizationDelegate {
public:
    // Keeps only a reference, so the wrapped delegate must outlive this one.
    explicit Borrowed(const LocalizationDelegate& wrapped)
        : wrapped_(wrapped) {}
    QByteArrayView resourceType() const override { return wrapped_.resourceType(); }
    bool isSupported(const Locale& l) const override {
        const QString code = canonicalLanguage(l.language);
        return code == u"ckb" || code == u"ku";
    }
    std::unique_ptr<L10nResource> load(const Locale& l) const override {
        l10n::registerBorrowedFormats();
        // For ckb the wrapped delegate sees "ar", so the basic widgets come out right to left; for
        // ku it sees "en" and they stay left to right.
        return wrapped_.load(borrowLocale(l));
    }
    bool shouldReload(const LocalizationDelegate&) const override { return false; }
    QString qmlName() const override { return wrapped_.qmlName(); }
    QObject* wrapForQml(const L10nResource& r, QObject* parent) const override {
        return wrapped_.wrapForQml(r, parent);
    }

private:
    const LocalizationDelegate& wrapped_;
};

} // namespace

StandardControlsL10n::StandardControlsL10n(std::unique_ptr<ToolkitL10n> texts, QLocale formats)
    : texts_(std::move(texts))
    , formats_(std::move(formats)) {}
// Defined here because the header only forward-declares ToolkitL10n, and unique_ptr needs the
// complete type to delete it. The two destructors below follow the same rule.
StandardControlsL10n::~StandardControlsL10n() = default;

BasicWidgetsL10n::BasicWidgetsL10n(std::unique_ptr<ToolkitL10n> texts,
                                   Qt::LayoutDirection direction)
    : texts_(std::move(texts))
    , direction_(direction) {}
BasicWidgetsL10n::~BasicWidgetsL10n() = default;

IosControlsL10n::IosControlsL10n(std::unique_ptr<ToolkitL10n> texts)
    : texts_(std::move(texts)) {}
IosControlsL10n::~IosControlsL10n() = default;

const LocalizationDelegate& standardControlsDelegate() {
    static const StandardControlsDelegate d;
    return d;
}
const LocalizationDelegate& basicWidgetsDelegate() {
    static const BasicWidgetsDelegate d;
    return d;
}
const LocalizationDelegate& iosControlsDelegate() {
    static const IosControlsDelegate d;
    return d;
}
const LocalizationDelegate& borrowedStandardControlsDelegate() {
    // The call constructs the wrapped static first, so it is also destroyed after this wrapper.
    static const Borrowed d(standardControlsDelegate());
    return d;
}
const LocalizationDelegate& borrowedBasicWidgetsDelegate() {
    static const Borrowed d(basicWidgetsDelegate());
    return d;
}
const LocalizationDelegate& borrowedIosControlsDelegate() {
    static const Borrowed d(iosControlsDelegate());
    return d;
}

Locale borrowLocale(const Locale& locale) {
    // The canonical code serves the comparison only; a language that is not borrowed goes back in
    // its own spelling.
    const QString code = canonicalLanguage(locale.language);
    if (code == u"ckb")
        return Locale(QStringLiteral("ar"));
    if (code == u"ku")
        return Locale(QStringLiteral("en"));
    return Locale(locale.language);
}
