#include "l10n/probe/probe_l10n.h"

#include <benchmark/benchmark.h>

namespace {

// What a screen pays for one text: a fresh catalogue and a key with three arguments.
void lookupAndThreeArguments(benchmark::State& state) {
    const Locale locale(QStringLiteral("de"));
    const QString who = QStringLiteral("Ana"), what = QStringLiteral("Photos");
    for (auto _ : state) {
        const auto c = lookupProbeL10n(locale);
        benchmark::DoNotOptimize(c->threeArgs(who, what, 12));
    }
}
BENCHMARK(lookupAndThreeArguments);

// A plural key in Arabic, where every count walks the six-form rules.
void arabicPlural(benchmark::State& state) {
    const auto c = lookupProbeL10n(Locale(QStringLiteral("ar")));
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->itemsCount(n));
        n = (n + 7) % 1000;
    }
}
BENCHMARK(arabicPlural);

// Baseline: concatenating the same pieces by hand.
void handConcatenation(benchmark::State& state) {
    const QString who = QStringLiteral("Ana"), what = QStringLiteral("Photos");
    for (auto _ : state)
        benchmark::DoNotOptimize(who + QStringLiteral(" \u2192 ") + what +
                                 QStringLiteral(" \u00d7") + QString::number(12) +
                                 QStringLiteral(" (de)"));
}
BENCHMARK(handConcatenation);

} // namespace
