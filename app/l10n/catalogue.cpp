#include "l10n/catalogue.h"

#include "l10n/number_format.h"
#include "l10n/plural.h"

#include <algorithm>

namespace l10n {

const Form& Entry::form(PluralForm f) const {
    // The forms present below f, counted by hand: without a popcount instruction in the target,
    // std::popcount is a library call on every count of a long list.
    unsigned below = mask & ((1u << unsigned(f)) - 1u);
    int at = 0;
    for (; below != 0; below &= below - 1)
        ++at;
    return forms[at];
}

namespace {

// As QString::number writes it, from `to` on; gives the end. Counts fill long lists, so no
// string of their own.
char16_t* writeNumber(char16_t* to, int n) {
    char16_t digits[12];
    int at = 12;
    unsigned a = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        digits[--at] = char16_t(u'0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (n < 0)
        digits[--at] = u'-';
    return std::copy(digits + at, digits + 12, to);
}

// The most a form takes, and whether it has a decimal, which is written by ICU.
qsizetype formSize(const Form& form, std::span<const Arg> args, bool& decimal) {
    qsizetype size = 0;
    decimal = false;
    for (std::uint16_t i = 0; i < form.count; ++i) {
        const Segment& s = form.segments[i];
        decimal = decimal || s.kind == SegmentKind::Decimal;
        size += s.kind == SegmentKind::Literal ? s.size
                : args[s.arg].isNumber         ? 12
                                               : args[s.arg].text.size();
    }
    return size;
}

void appendForm(QString& out, const Form& form, std::span<const Arg> args,
                const QString& localeName) {
    bool decimal = false;
    const qsizetype size = formSize(form, args, decimal);
    // Short forms are put together first and added at once: one append per text in a list.
    constexpr qsizetype kShort = 256;
    if (!decimal && size <= kShort) {
        char16_t text[kShort];
        char16_t* end = text;
        for (std::uint16_t i = 0; i < form.count; ++i) {
            const Segment& s = form.segments[i];
            if (s.kind == SegmentKind::Literal)
                end = std::copy(s.text, s.text + s.size, end);
            else if (args[s.arg].isNumber)
                end = writeNumber(end, args[s.arg].number);
            else
                end = std::copy(args[s.arg].text.utf16(),
                                args[s.arg].text.utf16() + args[s.arg].text.size(), end);
        }
        out.append(reinterpret_cast<const QChar*>(text), end - text);
        return;
    }
    for (std::uint16_t i = 0; i < form.count; ++i) {
        const Segment& s = form.segments[i];
        switch (s.kind) {
        case SegmentKind::Literal:
            out.append(reinterpret_cast<const QChar*>(s.text), s.size);
            break;
        case SegmentKind::Argument:
            if (args[s.arg].isNumber) {
                char16_t digits[12];
                out.append(reinterpret_cast<const QChar*>(digits),
                           writeNumber(digits, args[s.arg].number) - digits);
            } else {
                out.append(args[s.arg].text);
            }
            break;
        case SegmentKind::Decimal:
            out.append(formatDecimal(localeName, args[s.arg].number));
            break;
        }
    }
}

} // namespace

QString renderForm(const Form& form, std::span<const Arg> args, const QString& localeName) {
    // A lone literal is handed out without a copy: the tables are static.
    if (form.count == 1 && form.segments[0].kind == SegmentKind::Literal)
        return QString::fromRawData(reinterpret_cast<const QChar*>(form.segments[0].text),
                                    form.segments[0].size);
    QString out;
    bool decimal = false;
    out.reserve(formSize(form, args, decimal));
    appendForm(out, form, args, localeName);
    return out;
}

QString renderText(const Entry& entry, std::span<const Arg> args, const QString& localeName) {
    return renderForm(entry.form(PluralForm::Other), args, localeName);
}

QString renderPlural(const Entry& entry, int count, std::span<const Arg> args,
                     const QString& localeName) {
    return renderForm(entry.form(selectPlural(localeName, count, entry.mask)), args, localeName);
}

void appendPlural(QString& out, const Entry& entry, int count, std::span<const Arg> args,
                  const QString& localeName) {
    appendForm(out, entry.form(selectPlural(localeName, count, entry.mask)), args, localeName);
}

} // namespace l10n
