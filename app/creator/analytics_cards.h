#pragma once

#include "creator/creator_records.h"
#include "l10n/catalogue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace creator {

// What the analytics cards show of one report, every text already formatted. The scope is the
// first part of the figure keys looked up in the report's partial set.
struct AnalyticsCards {
    struct Tile {
        QString name; // views, watch, avg, completion, followers
        QString label;
        QString value;
    };
    struct Source {
        QString key;
        QString name;
        QString count;
        double fraction = 0; // of the largest source
    };
    QList<Tile> tiles;
    QList<std::optional<int64_t>> dropValues;
    QList<QString> dropTexts;
    QString dropLabel; // for screen readers: "0-10%: 12, 10-20%: <5, …"
    QList<Source> sources;
    bool under5Note = false;
    bool partialNote = false;
    bool aggregatesOnly = true;

    static AnalyticsCards of(const AnalyticsReport& report, const BuildContext& ctx,
                             const QString& scope = QStringLiteral("totals"));
};

// The cards of a screen for QML, with the chart geometry worked out for the size QML lays out.
class AnalyticsCardsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QStringList dropTexts READ dropTexts NOTIFY changed)
    Q_PROPERTY(QString dropLabel READ dropLabel NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY changed)
    Q_PROPERTY(bool under5Note READ under5Note NOTIFY changed)
    Q_PROPERTY(bool partialNote READ partialNote NOTIFY changed)
    Q_PROPERTY(bool aggregatesOnly READ aggregatesOnly NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    explicit AnalyticsCardsModel(BuildContext ctx, QObject* parent = nullptr);
    ~AnalyticsCardsModel() override;

    void set(AnalyticsCards cards);
    const AnalyticsCards& cards() const { return cards_; }

    QVariantList tiles() const;
    QStringList dropTexts() const;
    QString dropLabel() const { return cards_.dropLabel; }
    QVariantList sources() const;
    bool under5Note() const { return cards_.under5Note; }
    bool partialNote() const { return cards_.partialNote; }
    bool aggregatesOnly() const { return cards_.aggregatesOnly; }
    // The fixed texts of the cards: titles, hint, notes and the axis.
    QVariantMap texts() const;

    // {"bars", "stubs": SVG paths, "labels": [{x, y, width, height, text}]}.
    Q_INVOKABLE QVariantMap dropOff(double width, double height, bool rtl) const;
    // {"track", "fill": SVG paths}.
    Q_INVOKABLE QVariantMap bar(double fraction, double width, double height, bool rtl) const;

signals:
    void changed();

private:
    BuildContext ctx_;
    AnalyticsCards cards_;
};

} // namespace creator
