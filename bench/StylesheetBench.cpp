#include "platform/ColorArchive.h"
#include "plugin/core/SettingsRecord.h"
#include "plugin/publish/CalendarStylesheet.h"

#include <benchmark/benchmark.h>

namespace {

// Custom CSS of about `kib` KiB: rules that use each placeholder, so every
// pass has work all over the text.
QString customCSS(int kib)
{
    const QString rule =
        QStringLiteral(".tidewell .e%1 { color: %spotColor%; height: %weekHeight%; %showWeekNumber% }\r");
    QString css;
    for (int i = 0; css.size() < kib * 1024; ++i)
        css += rule.arg(i);
    css.truncate(kib * 1024);
    return css;
}

void composition(benchmark::State& state)
{
    const int kib = static_cast<int>(state.range(0));
    const QString calendarCSS = QStringLiteral("<style type=\"text/css\" media=\"all\"><!--\r"
                                               ".tidewell td { height: %weekHeight%; color: %spotColor%; }\r"
                                               "--></style>\r");
    const tw::CalendarInfo record{
        {tw::key::defaultDayHeight, 70},
        {tw::key::showWeekNumbers, false},
        {tw::key::spotColor, tw::archiveColor(tw::kFirstRunSpotColor)},
        {tw::key::bgUseColor, true},
        {tw::key::bgColor, tw::archiveColor(tw::kMissingBgColor)},
        {tw::key::bgImagePath, QStringLiteral("/home/ann/Pictures/beach.jpg")},
        {tw::key::customCSS, customCSS(kib)},
    };
    const QVariantMap params{{QStringLiteral("filesfoldername"), QStringLiteral("events_files")}};
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::composeStylesheet(calendarCSS, record, params));
    // Custom CSS composed per second (counted in characters) and its inverse,
    // the time per KiB, which must stay flat as the text grows.
    state.SetBytesProcessed(state.iterations() * qint64(kib) * 1024);
    state.counters["time_per_KiB"] = benchmark::Counter(
        double(state.iterations()) * kib, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(composition)->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
