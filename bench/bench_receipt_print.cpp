// Printing a receipt: how long the document takes to build, and how long the UI thread is
// kept from its events meanwhile (the document is built on the pool, so the UI thread
// should only start the work and take the result).

#include "bench_main.h"
#include "stall_probe.h"

#include "recording_printer.h"

#include <QGuiApplication>

#include <algorithm>
#include <string>

using namespace talvora;
using talvora::bench::EventTiming;
using talvora::bench::StallProbe;

namespace {

// Each item's product name ends with its index, so names differ from item to item; a count of 0
// leaves the items array empty.
std::string receiptWithItems(int count) {
    std::string items;
    for (int i = 0; i < count; ++i) {
        // A comma goes before every item but the first, so 3 items give "{…},{…},{…}".
        if (i)
            items += ',';
        items += R"({"product_name": "قهوة عربية بالهيل )" + std::to_string(i) +
                 R"(", "quantity": "2", "unit_price": "12.50", "line_total": "25.00", "discount_total": "1",
                    "original_unit_price": "13"})";
    }
    // The header fields are fixed; only the number of items changes the size of the document.
    return R"({"receipt_number": "RCP-1", "tenant_name": "متجر تالفورا - Talvora", "tax_number": "300012345600003",
               "date_time": "2026-12-15 10:42", "subtotal": "100", "tax_amount": "15", "total_amount": "115",
               "paid_amount": "120", "change_amount": "5", "payment_method_display": "نقدي", "items": [)" +
           items + "]}";
}

// state.range(0) is the item count, 3 or 40; each iteration prints the same receipt while the
// probe watches the UI thread.
void BM_PrintReceipt(benchmark::State& state) {
    test::RecordingPrinter printer;
    const Receipt receipt = test::receiptOf(receiptWithItems(int(state.range(0))));
    StallProbe probe;
    auto* app = EventTiming<QGuiApplication>::instance();
    // The application outlives every run, so its longest-event counters are cleared to keep each
    // run's value to itself.
    app->longestCpuNs = app->longestWallNs = 0;
    double worst = 0, worstCpu = 0;
    for (auto _ : state) {
        probe.start();
        printer.print(receipt);
        probe.stop();
        // The probe resets on each start(), so the worst over all iterations is kept here.
        worst = std::max(worst, probe.worstMs());
        worstCpu = std::max(worstCpu, probe.worstCpuMs());
    }
    // The size counters come from the last recorded job, which needs at least one iteration.
    state.counters["pdf_kB"] = double(printer.jobs.last().pdf.size()) / 1024;
    state.counters["page_height_pt"] = printer.jobs.last().page.size.height();
    state.counters["worst_stall_ms"] = worst;
    state.counters["worst_ui_cpu_ms"] = worstCpu;
    state.counters["longest_event_cpu_ms"] = double(app->longestCpuNs) / 1e6;
    printer.jobs.clear();
}
// Iterations are timed by wall clock, so the time spent waiting for the pool counts.
BENCHMARK(BM_PrintReceipt)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // A platform already set in the environment is kept; otherwise the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // EventTiming wraps the application's notify(), which supplies longestCpuNs.
    return talvora::bench::runBenchmarks<EventTiming<QGuiApplication>>(argc, argv, [] {});
}
