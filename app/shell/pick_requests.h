#pragma once

#include "media/file_dialog_question.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>
#include <optional>

// The date question the app root shows as its date picker: a month at a time, days outside
// first..last not selectable. A new question while one is open cancels the open one.
class DatePickRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString okText READ okText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(QDate first READ first NOTIFY changed)
    Q_PROPERTY(QDate last READ last NOTIFY changed)
    Q_PROPERTY(QDate selected READ selected NOTIFY changed)
    Q_PROPERTY(int month READ month NOTIFY changed) // 0..11, as MonthGrid counts
    Q_PROPERTY(int year READ year NOTIFY changed)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)

public:
    explicit DatePickRequest(QObject* parent = nullptr);
    ~DatePickRequest() override;

    QString okText() const { return ok_; }
    QString cancelText() const { return cancel_; }
    // The buttons' words in the app's language.
    void setTexts(QString ok, QString cancel);

    bool asking() const { return question_.asking(); }
    QDate first() const { return first_; }
    QDate last() const { return last_; }
    QDate selected() const { return selected_; }
    int month() const { return shown_.month() - 1; }
    int year() const { return shown_.year(); }
    QString monthTitle() const;
    bool canPrevious() const;
    bool canNext() const;
    QString selectedText() const;

    bool selectable(QDate day) const;
    void choose(QDate day);
    // By the grid's fields (month 0..11), which keep the day whatever the zone.
    Q_INVOKABLE bool selectableDay(int year, int month, int day) const;
    Q_INVOKABLE bool isSelected(int year, int month, int day) const;
    Q_INVOKABLE void chooseDay(int year, int month, int day);
    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // The day chosen last.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();

    // The day picked, none when cancelled. A preselected day outside first..last opens on the
    // nearest selectable one.
    QCoro::Task<std::optional<QDate>> ask(QDate first, QDate selected, QDate last);

    static DatePickRequest* installed();
    static void install(DatePickRequest* request);

signals:
    void changed();

private:
    QDate first_;
    QDate last_;
    QDate selected_;
    QDate shown_; // the first of the shown month
    QString ok_ = QStringLiteral("OK");
    QString cancel_ = QStringLiteral("Cancel");
    FileDialogQuestion question_;
};

// The time-of-day question the app root shows as its time picker, in 24-hour form unless the
// locale writes times with a day-half marker.
class TimePickRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString okText READ okText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(int hour READ hour NOTIFY changed)
    Q_PROPERTY(int minute READ minute NOTIFY changed)
    Q_PROPERTY(bool twelveHour READ twelveHour NOTIFY changed)
    Q_PROPERTY(QStringList hours READ hours NOTIFY changed)
    Q_PROPERTY(QStringList dayHalves READ dayHalves NOTIFY changed)

public:
    explicit TimePickRequest(QObject* parent = nullptr);
    ~TimePickRequest() override;

    QString okText() const { return ok_; }
    QString cancelText() const { return cancel_; }
    // The buttons' words in the app's language.
    void setTexts(QString ok, QString cancel);

    bool asking() const { return question_.asking(); }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    bool twelveHour() const { return twelveHour_; }
    // The hour wheel's labels: 00..23, or 12, 1..11 in 12-hour form.
    QStringList hours() const;
    QStringList dayHalves() const;
    void setLocale(const QLocale& locale);

    // hourIndex is the wheel's index; in 12-hour form pm adds 12.
    Q_INVOKABLE void accept(int hourIndex, int minute, bool pm);
    Q_INVOKABLE void cancel();

    QCoro::Task<std::optional<QTime>> ask(int hour, int minute);

    static TimePickRequest* installed();
    static void install(TimePickRequest* request);

signals:
    void changed();

private:
    int hour_ = 0;
    int minute_ = 0;
    bool twelveHour_ = false;
    QString am_;
    QString pm_;
    QString ok_ = QStringLiteral("OK");
    QString cancel_ = QStringLiteral("Cancel");
    FileDialogQuestion question_;
};
