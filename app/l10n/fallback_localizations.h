#pragma once

// The toolkit's own three delegates, served from our toolkit table and QLocale, and the
// borrowing wrappers that lend them to the two Kurdish languages.

#include "l10n/catalogue.h"

#include <QLocale>
#include <memory>

class ToolkitL10n;

// Texts of the standard controls and the formats that go with them.
class StandardControlsL10n : public L10nResource {
public:
    StandardControlsL10n(std::unique_ptr<ToolkitL10n> texts, QLocale formats);
    ~StandardControlsL10n() override;
    const ToolkitL10n& texts() const { return *texts_; }
    const QLocale& formats() const { return formats_; }

private:
    std::unique_ptr<ToolkitL10n> texts_;
    QLocale formats_;
};

// Texts and text direction of the basic widgets.
class BasicWidgetsL10n : public L10nResource {
public:
    BasicWidgetsL10n(std::unique_ptr<ToolkitL10n> texts, Qt::LayoutDirection direction);
    ~BasicWidgetsL10n() override;
    const ToolkitL10n& texts() const { return *texts_; }
    Qt::LayoutDirection direction() const { return direction_; }

private:
    std::unique_ptr<ToolkitL10n> texts_;
    Qt::LayoutDirection direction_;
};

// Texts of the second, iOS-style control set.
class IosControlsL10n : public L10nResource {
public:
    explicit IosControlsL10n(std::unique_ptr<ToolkitL10n> texts);
    ~IosControlsL10n() override;
    const ToolkitL10n& texts() const { return *texts_; }

private:
    std::unique_ptr<ToolkitL10n> texts_;
};

const LocalizationDelegate& standardControlsDelegate();
const LocalizationDelegate& basicWidgetsDelegate();
const LocalizationDelegate& iosControlsDelegate();
// The borrowing wrapper of each of the three (ckb and ku only).
const LocalizationDelegate& borrowedStandardControlsDelegate();
const LocalizationDelegate& borrowedBasicWidgetsDelegate();
const LocalizationDelegate& borrowedIosControlsDelegate();

// ckb -> ar, ku -> en; any other language stays. Script and country are dropped.
Locale borrowLocale(const Locale& locale);
