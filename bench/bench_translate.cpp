// translate() runs for every text of every redraw: a table look-up and placeholder filling.

#include "domain/i18n/app_lang.h"

#include <benchmark/benchmark.h>

using namespace talvora;

// Uses the default language; the three arguments fill {0}, {1} and {2}.
static void BM_TranslateArabic(benchmark::State& state) {
    const QString text = QStringLiteral("بيع {0} ({1}) — {2}");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text, {3, 12, QStringLiteral("1,250.00 SAR")}));
}
BENCHMARK(BM_TranslateArabic);

static void BM_TranslateEnglish(benchmark::State& state) {
    // Switches the language for this run only; the toggle at the end switches it back before the
    // next benchmark.
    AppLang lang;
    lang.toggle();
    const QString text = QStringLiteral("بيع {0} ({1}) — {2}");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text, {3, 12, QStringLiteral("1,250.00 SAR")}));
    lang.toggle();
}
BENCHMARK(BM_TranslateEnglish);

static void BM_TranslateMissingEntry(benchmark::State& state) {
    AppLang lang;
    lang.toggle();
    // The text has no placeholders and the call passes no arguments, so only the look-up is
    // measured.
    const QString text = QStringLiteral("رسالة من الخادم لا توجد في الجدول");
    for (auto _ : state)
        benchmark::DoNotOptimize(translate(text));
    lang.toggle();
}
BENCHMARK(BM_TranslateMissingEntry);

// No Qt application is created for these runs.
BENCHMARK_MAIN();
