#pragma once

#include "filters/filter_edits.h"
#include "filters/filter_texts.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>

// A sideways row of choice chips. It keeps no value of its own: the owner sets the current one,
// a tap reports the chip's value (again for the chip already selected), and with no callback
// every chip is inert. Colours: the theme's in the light style; over a camera picture, white at
// 20 % with white labels and the selected chip white with a black label.
class ChipStrip : public QObject {
    Q_OBJECT
    // Each chip: key (objectName), label, selected, fill, ink, border.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(bool inert READ inert NOTIFY changed)

public:
    explicit ChipStrip(FilterTexts texts, QObject* parent = nullptr);

    QVariantList chips() const;
    virtual QString label() const = 0;
    bool dark() const { return dark_; }
    void setDark(bool dark);
    virtual bool inert() const = 0;
    Q_INVOKABLE void tap(int index);
    void setTexts(FilterTexts texts);

signals:
    void changed();

protected:
    struct Chip {
        QString key;
        QString label;
        bool selected = false;
    };
    virtual QList<Chip> chipList() const = 0;
    virtual void chose(int index) = 0;

    FilterTexts texts_;

private:
    bool dark_ = false;
};

class LookStrip : public ChipStrip {
    Q_OBJECT

public:
    using Changed = std::function<void(std::optional<QString>)>;
    explicit LookStrip(FilterTexts texts, QObject* parent = nullptr);

    QString label() const override { return texts_.looks; }
    bool inert() const override { return !onChanged_; }
    const std::optional<QString>& look() const { return look_; }
    void setLook(std::optional<QString> look);
    void setOnChanged(Changed onChanged);

protected:
    QList<Chip> chipList() const override;
    void chose(int index) override;

private:
    std::optional<QString> look_;
    Changed onChanged_;
};

class FaceStrip : public ChipStrip {
    Q_OBJECT

public:
    using Changed = std::function<void(FaceEffects)>;
    explicit FaceStrip(FilterTexts texts, QObject* parent = nullptr);

    QString label() const override { return texts_.face; }
    bool inert() const override { return !onChanged_; }
    const FaceEffects& effects() const { return effects_; }
    void setEffects(const FaceEffects& effects);
    // Whether the eyes and slim toggles are offered (beauty allowed).
    void setAmounts(bool amounts);
    void setOnChanged(Changed onChanged);

protected:
    QList<Chip> chipList() const override;
    void chose(int index) override;

private:
    FaceEffects effects_;
    bool amounts_ = false;
    Changed onChanged_;
};

// The filter screens' QML types.
void registerFiltersQml();
