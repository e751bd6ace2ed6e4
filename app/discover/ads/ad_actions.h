#pragma once

#include "discover/discover_ads.h"
#include "discover/ui/reel_sheets.h"

#include <QCoro/QCoroFwd>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class AdsL10n;
class DiscoverApi;
class DiscoverL10n;
class SharedReel;
struct Ad;

// Opens an address outside the app and answers whether it opened. Tests replace it; ad website
// buttons and the ads information link open addresses only through it.
using AdsOpener = std::function<QCoro::Task<bool>(QString address)>;
AdsOpener& adsOpenExternal();

// What an ad control needs of the screen it sits on. The messenger and navigator parts (say,
// openProfile) are taken when an action starts and used even if the screen goes meanwhile.
struct AdSurface {
    DiscoverApi& client;
    ReelSheetHost& sheets;
    const AdsL10n& ads;
    const DiscoverL10n& texts;
    QPointer<QObject> screen;
    std::function<void(const QString&)> say;
    // Pushes the public profile of a handle.
    std::function<void(const QString& handle)> openProfile;
    // The screen's catalogue locale, for the ads language.
    QString localeName;
};

QString adButtonLabel(const AdsL10n& ads, const Ad& ad);
// The drawn icon of the ad button: a speech bubble, an open-outside arrow or a person.
QString adButtonIcon(const Ad& ad);

// The address a website ad may open, fully encoded (the host in ASCII form), or nothing: only
// https with a host and without a user-info part, which would make the notice name a host the
// address does not go to.
std::optional<QString> adWebsiteAddress(const std::optional<QString>& url);

// The notice before the app is left for a website.
class AdWebsiteDialog final : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString continueText READ continueText CONSTANT)
public:
    AdWebsiteDialog(const AdsL10n& ads, QString address, QObject* parent = nullptr);
    QString title() const { return title_; }
    QString text() const { return text_; }
    QString address() const { return address_; }
    QString cancelText() const { return cancel_; }
    QString continueText() const { return continue_; }
    bool accepted() const { return accepted_; }
    Q_INVOKABLE void proceed();

private:
    QString title_, text_, address_, cancel_, continue_;
    bool accepted_ = false;
};

// True only when the user chose Continue.
QCoro::Task<bool> confirmAdWebsite(ReelSheetHost& sheets, const AdsL10n& ads, QString address);

// Does what the ad's button asks; never throws.
QCoro::Task<void> useAdButton(AdSurface surface, Ad ad);

// The fourteen reasons of an ad report, in order; none when dismissed.
const QStringList& adReportReasonOrder();
QCoro::Task<std::optional<QString>> askAdReportReason(ReelSheetHost& sheets, const AdsL10n& ads,
                                                      const DiscoverL10n& texts);

// The ad menu (why, hide, block, report) and what follows the choice; never throws.
QCoro::Task<void> showAdMenu(AdSurface surface, std::shared_ptr<SharedReel> reel);
QList<ChoiceSheetModel::Row> adMenuRows(const AdsL10n& ads);

// Why this ad: the request runs while the sheet shows.
class AdWhySheet final : public SheetModel {
    Q_OBJECT
    // "running", "failed" or "answered"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString sponsored READ sponsored CONSTANT)
    Q_PROPERTY(QString failedText READ failedText CONSTANT)
    Q_PROPERTY(QString advertiser READ advertiser NOTIFY changed)
    Q_PROPERTY(QString paidBy READ paidBy NOTIFY changed)
    Q_PROPERTY(bool matchedShown READ matchedShown NOTIFY changed)
    Q_PROPERTY(QString matchedTitle READ matchedTitle CONSTANT)
    Q_PROPERTY(QStringList matched READ matched NOTIFY changed)
    Q_PROPERTY(bool privateShown READ privateShown NOTIFY changed)
    Q_PROPERTY(QString privateText READ privateText CONSTANT)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
public:
    AdWhySheet(const AdsL10n& ads, QString advertiserName, QObject* parent = nullptr);

    void answer(AdWhy why);
    void fail();

    QString state() const;
    QString title() const;
    QString sponsored() const;
    QString failedText() const;
    QString advertiser() const;
    QString paidBy() const;
    bool matchedShown() const { return why_ && !why_->matched.isEmpty(); }
    QString matchedTitle() const;
    // Each line a bullet.
    QStringList matched() const;
    bool privateShown() const { return why_ && !why_->privateDataUsed; }
    QString privateText() const;
    QString note() const { return why_ ? why_->note : QString(); }
    QString closeText() const;

signals:
    void changed();

private:
    const AdsL10n& ads_;
    QString advertiserName_;
    std::optional<AdWhy> why_;
    bool failed_ = false;
};

QCoro::Task<void> showAdWhy(AdSurface surface, Ad ad);
