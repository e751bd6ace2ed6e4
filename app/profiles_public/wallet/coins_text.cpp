/*
 * Formats a coin amount by rounding the text of its shortest decimal form, so that binary error
 * cannot push a half the wrong way.
 */
#include "profiles_public/wallet/coins_text.h"

#include <charconv>
#include <cmath>
#include <string>

QString coinsText(double amount) {
    if (!std::isfinite(amount))
        return QStringLiteral("0");
    if (amount == std::trunc(amount))
        return QString::number(amount, 'f', 0);
    // Room for the longest fixed form of a fraction, roughly 330 characters for the tiniest
    // doubles.
    char buffer[400];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(amount), std::chars_format::fixed);
    std::string digits(buffer, written.ptr);
    const size_t point = digits.find('.');
    // Keep one decimal; the dropped part rounds up from a five on.
    const bool up = digits.size() > point + 2 && digits[point + 2] >= '5';
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, 1);
    // Carries through nines: 9.96 keeps "99", which becomes "00", gets a leading 1 and ends as
    // "10.0".
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[size_t(i)] == '9')
            kept[size_t(i--)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[size_t(i)];
    }
    std::string out = kept.substr(0, kept.size() - 1) + "." + kept.back();
    if (amount < 0)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}
