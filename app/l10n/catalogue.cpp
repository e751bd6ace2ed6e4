#include "l10n/catalogue.h"

#include "l10n/number_format.h"
#include "l10n/plural.h"

#include <bit>

namespace l10n {

const Form& Entry::form(PluralForm f) const {
    const unsigned below = mask & ((1u << unsigned(f)) - 1u);
    return forms[std::popcount(below)];
}

namespace {

// As QString::number writes it, without a string of its own: counts fill long lists.
void appendNumber(QString& out, int n) {
    char16_t digits[12];
    int at = 12;
    unsigned a = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        digits[--at] = char16_t(u'0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (n < 0)
        digits[--at] = u'-';
    out.append(reinterpret_cast<const QChar*>(digits + at), 12 - at);
}

} // namespace

QString renderForm(const Form& form, std::span<const Arg> args, const QString& localeName) {
    // A lone literal is handed out without a copy: the tables are static.
    if (form.count == 1 && form.segments[0].kind == SegmentKind::Literal)
        return QString::fromRawData(reinterpret_cast<const QChar*>(form.segments[0].text),
                                    form.segments[0].size);
    QString out;
    qsizetype size = 0;
    for (std::uint16_t i = 0; i < form.count; ++i) {
        const Segment& s = form.segments[i];
        size += s.kind == SegmentKind::Literal ? s.size
                : args[s.arg].isNumber         ? 12
                                               : args[s.arg].text.size();
    }
    out.reserve(size);
    for (std::uint16_t i = 0; i < form.count; ++i) {
        const Segment& s = form.segments[i];
        switch (s.kind) {
        case SegmentKind::Literal:
            out.append(reinterpret_cast<const QChar*>(s.text), s.size);
            break;
        case SegmentKind::Argument:
            if (args[s.arg].isNumber)
                appendNumber(out, args[s.arg].number);
            else
                out.append(args[s.arg].text);
            break;
        case SegmentKind::Decimal:
            out.append(formatDecimal(localeName, args[s.arg].number));
            break;
        }
    }
    return out;
}

QString renderText(const Entry& entry, std::span<const Arg> args, const QString& localeName) {
    return renderForm(entry.form(PluralForm::Other), args, localeName);
}

QString renderPlural(const Entry& entry, int count, std::span<const Arg> args,
                     const QString& localeName) {
    return renderForm(entry.form(selectPlural(localeName, count, entry.mask)), args, localeName);
}

} // namespace l10n
