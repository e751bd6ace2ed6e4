/*
 * Holds the state behind two pickers, one for a day and one for a time, and turns each into a
 * coroutine that a caller awaits. ask() opens the question, sets its starting values and suspends;
 * the picker's accept() or cancel() then finishes it with a list of strings. One string is parsed
 * back into the answer, an empty list becomes nullopt. Views follow everything through the single
 * changed signal.
 */
#include "shell/pick_requests.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <algorithm>

namespace {

// A QPointer clears itself when the request is destroyed, so installed() then returns null rather
// than a dangling pointer.
QPointer<DatePickRequest>& installedDate() {
    static QPointer<DatePickRequest> request;
    return request;
}

QPointer<TimePickRequest>& installedTime() {
    static QPointer<TimePickRequest> request;
    return request;
}

QDate firstOfMonth(QDate day) {
    return QDate(day.year(), day.month(), 1);
}

} // namespace

DatePickRequest::DatePickRequest(QObject* parent)
    : QObject(parent)
    , shown_(firstOfMonth(QDate::currentDate()))
    , question_([this] { emit changed(); }) {}

DatePickRequest::~DatePickRequest() = default;

void DatePickRequest::setTexts(QString ok, QString cancel) {
    ok_ = std::move(ok);
    cancel_ = std::move(cancel);
    emit changed();
}

DatePickRequest* DatePickRequest::installed() {
    return installedDate().data();
}

void DatePickRequest::install(DatePickRequest* request) {
    installedDate() = request;
}

QString DatePickRequest::monthTitle() const {
    return QLocale().standaloneMonthName(shown_.month()) + u' ' + QString::number(shown_.year());
}

bool DatePickRequest::canPrevious() const {
    // Months are compared by their first day: with first_ on 20 March and March shown, 1 March > 1
    // March is false, so paging back stops there.
    return first_.isValid() && shown_ > firstOfMonth(first_);
}

bool DatePickRequest::canNext() const {
    return last_.isValid() && shown_ < firstOfMonth(last_);
}

QString DatePickRequest::selectedText() const {
    return QLocale().toString(selected_, QLocale::LongFormat);
}

bool DatePickRequest::selectable(QDate day) const {
    return day.isValid() && day >= first_ && day <= last_;
}

bool DatePickRequest::selectableDay(int year, int month, int day) const {
    // The grid counts months from 0 and QDate from 1. Month 1 with day 30 becomes 30 February, an
    // invalid date that selectable() refuses.
    return selectable(QDate(year, month + 1, day));
}

bool DatePickRequest::isSelected(int year, int month, int day) const {
    return QDate(year, month + 1, day) == selected_;
}

void DatePickRequest::chooseDay(int year, int month, int day) {
    choose(QDate(year, month + 1, day));
}

void DatePickRequest::choose(QDate day) {
    if (!selectable(day))
        return;
    selected_ = day;
    shown_ = firstOfMonth(day);
    emit changed();
}

void DatePickRequest::previousMonth() {
    if (!canPrevious())
        return;
    // shown_ stays on day 1, which every month has, so addMonths never has to shorten the day.
    shown_ = shown_.addMonths(-1);
    emit changed();
}

void DatePickRequest::nextMonth() {
    if (!canNext())
        return;
    shown_ = shown_.addMonths(1);
    emit changed();
}

void DatePickRequest::accept() {
    question_.finish({selected_.toString(Qt::ISODate)});
}

void DatePickRequest::cancel() {
    question_.finish({});
}

QCoro::Task<std::optional<QDate>> DatePickRequest::ask(QDate first, QDate selected, QDate last) {
    auto answer = question_.open();
    first_ = first;
    // std::clamp needs its lower bound not above the upper one. A last before first shrinks the
    // range to the single day first.
    last_ = std::max(first, last);
    selected_ = std::clamp(selected.isValid() ? selected : first, first_, last_);
    shown_ = firstOfMonth(selected_);
    // Emitted once range, selection and month agree, so views never read a half-updated question.
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    const QStringList said = co_await std::move(waiting);
    if (said.isEmpty())
        co_return std::nullopt;
    const QDate day = QDate::fromString(said.first(), Qt::ISODate);
    co_return day;
}

TimePickRequest::TimePickRequest(QObject* parent)
    : QObject(parent)
    , question_([this] { emit changed(); }) {
    setLocale(QLocale());
}

TimePickRequest::~TimePickRequest() = default;

void TimePickRequest::setTexts(QString ok, QString cancel) {
    ok_ = std::move(ok);
    cancel_ = std::move(cancel);
    emit changed();
}

TimePickRequest* TimePickRequest::installed() {
    return installedTime().data();
}

void TimePickRequest::install(TimePickRequest* request) {
    installedTime() = request;
}

void TimePickRequest::setLocale(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Qt writes the day-half marker as AP or ap: "h:mm AP" gives 12-hour form, "HH:mm" does not.
    twelveHour_ = format.contains(u'a', Qt::CaseInsensitive);
    am_ = locale.amText();
    pm_ = locale.pmText();
    emit changed();
}

QStringList TimePickRequest::hours() const {
    QStringList list;
    if (twelveHour_) {
        // 12 comes first so that the index equals the hour within the half day, which accept()
        // relies on.
        list.append(QStringLiteral("12"));
        for (int h = 1; h < 12; ++h)
            list.append(QString::number(h));
        return list;
    }
    for (int h = 0; h < 24; ++h)
        list.append(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
    return list;
}

QStringList TimePickRequest::dayHalves() const {
    return twelveHour_ ? QStringList{am_, pm_} : QStringList{};
}

void TimePickRequest::accept(int hourIndex, int minute, bool pm) {
    // In 12-hour form index 0 with pm gives 12, index 11 with pm gives 23, and index 0 without pm
    // gives midnight.
    const int hour = twelveHour_ ? hourIndex % 12 + (pm ? 12 : 0) : hourIndex;
    // Out-of-range input leaves the question open, still waiting for an answer.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return;
    question_.finish({QTime(hour, minute).toString(QStringLiteral("HH:mm"))});
}

void TimePickRequest::cancel() {
    question_.finish({});
}

QCoro::Task<std::optional<QTime>> TimePickRequest::ask(int hour, int minute) {
    auto answer = question_.open();
    // Out-of-range starting values move to the nearest limit: hour 25 opens on 23.
    hour_ = std::clamp(hour, 0, 23);
    minute_ = std::clamp(minute, 0, 59);
    emit changed();
    auto waiting = FileDialogQuestion::wait(std::move(answer));
    const QStringList said = co_await std::move(waiting);
    if (said.isEmpty())
        co_return std::nullopt;
    const QTime time = QTime::fromString(said.first(), QStringLiteral("HH:mm"));
    co_return time;
}
