#pragma once

#include "creator/creator_api.h"
#include "creator/creator_page.h"
#include "creator/creator_records.h"

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QVariantList>
#include <functional>

class SaveDialogRequest;

namespace creator {

class AnalyticsCardsModel;
class CreatorRows;

// Saves an export: true once saved, false when the user cancelled; a failed write raises.
// Replaceable; by default it asks the app root's save dialog and writes the file atomically.
using CsvSaver = std::function<QCoro::Task<bool>(QString name, QByteArray bytes)>;
extern CsvSaver saveCsvFile;
// The save dialog the default saver asks; none before the app root mounts it.
void installCsvSaveDialog(SaveDialogRequest* request);

// The profile's figures over the last 7, 28, 90 or 365 days, its reels, and the period's export.
class AnalyticsScreen : public CreatorPage {
    Q_OBJECT
    Q_PROPERTY(int days READ days NOTIFY changed)
    Q_PROPERTY(QVariantList ranges READ ranges NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportTooltip READ exportTooltip CONSTANT)
    Q_PROPERTY(QString reelsTitle READ reelsTitle CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QObject* cards READ cardsObject CONSTANT)
    Q_PROPERTY(QObject* reels READ reelsObject CONSTANT)

public:
    explicit AnalyticsScreen(CreatorEnv env, QObject* parent = nullptr);
    ~AnalyticsScreen() override;

    QString title() const override;
    int days() const { return days_; }
    QVariantList ranges() const;
    bool exporting() const { return exporting_; }
    QString exportTooltip() const;
    QString reelsTitle() const;
    QString emptyText() const;
    bool showEmpty() const { return loaded() && report_.reels.isEmpty(); }
    AnalyticsCardsModel& cards() { return *cards_; }
    CreatorRows& reels() { return *reels_; }
    QObject* cardsObject();
    QObject* reelsObject();
    DayRange period() const;

    Q_INVOKABLE void choose(int days);
    Q_INVOKABLE void exportCsv();
    // Opens the reel's own figures over the current period.
    Q_INVOKABLE void openReel(const QString& id);

protected:
    QCoro::Task<void> load(int generation) override;

private:
    QCoro::Task<void> runExport();

    int days_ = 28;
    bool exporting_ = false;
    AnalyticsReport report_;
    AnalyticsCardsModel* cards_;
    CreatorRows* reels_;
};

// One reel's figures over a period, with its views day by day, newest first.
class ReelAnalyticsScreen : public CreatorPage {
    Q_OBJECT
    Q_PROPERTY(QString byDayText READ byDayText CONSTANT)
    Q_PROPERTY(bool showDays READ showDays NOTIFY changed)
    Q_PROPERTY(QObject* cards READ cardsObject CONSTANT)
    Q_PROPERTY(QObject* days READ daysObject CONSTANT)

public:
    ReelAnalyticsScreen(CreatorEnv env, ReelAnalyticsRow reel, DayRange period,
                        QObject* parent = nullptr);
    ~ReelAnalyticsScreen() override;

    QString title() const override;
    QString byDayText() const;
    bool showDays() const;
    AnalyticsCardsModel& cards() { return *cards_; }
    CreatorRows& days() { return *days_; }
    QObject* cardsObject();
    QObject* daysObject();
    const DayRange& period() const { return period_; }

protected:
    QCoro::Task<void> load(int generation) override;

private:
    ReelAnalyticsRow reel_;
    DayRange period_;
    AnalyticsCardsModel* cards_;
    CreatorRows* days_;
};

} // namespace creator
