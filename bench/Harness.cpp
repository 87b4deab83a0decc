/*
 * Turns the times collected in benchmark slots into counters per operation and prints them as one
 * table of ratios against targets. Register hands a benchmark to Google Benchmark and keeps its
 * targets in a shared registry; during a run the slot times add up, EndIteration reports each
 * iteration's sum, and the report methods write the counters. RatioTable keeps the medians and
 * finds the counters again by the names "lib" and "flat" and the prefixes "t " and "x ", so the
 * writing and the reading side must change together. Registration has to come before main runs the
 * benchmarks.
 */
#include "Harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>

#include <time.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace Bench {

namespace {

// Targets of each registered benchmark, in registration order, which is the table's order.
std::vector<std::pair<std::string, std::vector<Target>>>& Registry()
{
    // Built on first use, because Register is called from initializers of globals in other source
    // files, whose order relative to a global here is not defined.
    static std::vector<std::pair<std::string, std::vector<Target>>> registry;
    return registry;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

Slots::Slots(benchmark::State& state, std::vector<std::string> names, int batch, Timing timing)
    : state_(state)
    , names_(std::move(names))
    , totals_(names_.size())
    , batch_(batch)
    , timing_(timing)
{
}

Slots::Clock::duration Slots::Now() const
{
    if (timing_ == Timing::Wall)
        return Clock::now().time_since_epoch();
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The two clocks count from different starting points, so only differences between two calls
    // on the same Slots mean anything.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

void Slots::EndIteration()
{
    // Manual timing expects seconds. The sum is cleared afterwards, or the next iteration would
    // report this one's time again.
    state_.SetIterationTime(std::chrono::duration<double>(iteration_).count());
    iteration_ = {};
    ++iterations_;
}

void Slots::Discard()
{
    // The iteration count is left alone, so this belongs before the first EndIteration; later, the
    // remaining time would be divided by too many iterations.
    std::fill(totals_.begin(), totals_.end(), Clock::duration{});
    iteration_ = {};
}

double Slots::Nanoseconds(std::size_t slot) const
{
    const double total = std::chrono::duration<double, std::nano>(totals_[slot]).count();
    // With 1000 iterations of batch 100, a total of 1 ms gives 1,000,000 / 100,000 = 10 ns per
    // operation. Before any iteration has ended the result is 0.
    return iterations_ == 0 ? 0 : total / static_cast<double>(iterations_ * batch_);
}

void Slots::ReportRatios()
{
    state_.counters["lib"] = Nanoseconds(0);
    for (std::size_t slot = 1; slot < names_.size(); ++slot) {
        state_.counters["t " + names_[slot]] = Nanoseconds(slot);
        state_.counters["x " + names_[slot]] = Nanoseconds(0) / Nanoseconds(slot);
    }
}

// `peers` holds slot numbers, where 0 is the library itself, and must not be empty, since its
// first entry seeds the minimum.
void Slots::ReportRatios(const std::string& label, const std::vector<std::size_t>& peers)
{
    ReportRatios();
    double best = Nanoseconds(peers.front());
    for (std::size_t peer : peers)
        best = std::min(best, Nanoseconds(peer));
    state_.counters["t best " + label] = best;
    state_.counters["x best " + label] = Nanoseconds(0) / best;
}

// Slot 0 counts as one more size here, so it gets a "t " counter like the others, and no "lib" is
// written.
void Slots::ReportFlatness()
{
    double smallest = Nanoseconds(0);
    double largest = smallest;
    for (std::size_t slot = 0; slot < names_.size(); ++slot) {
        state_.counters["t " + names_[slot]] = Nanoseconds(slot);
        smallest = std::min(smallest, Nanoseconds(slot));
        largest = std::max(largest, Nanoseconds(slot));
    }
    state_.counters["flat"] = largest / smallest;
}

Block::Block(std::size_t size)
    : data(static_cast<unsigned char*>(av_malloc(size)))
    , size(size)
{
    if (!data)
        throw std::bad_alloc();
    // Gives 7, 138, 13 and so on modulo 256; as 131 is odd, the values repeat only after 256
    // bytes. Writing the whole block also touches its pages before anything is timed.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
}

Block::~Block() { av_free(data); }

unsigned char* AtDistance(unsigned char* area, const void* from, long distance)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(from) + static_cast<std::uintptr_t>(distance);
    // The mask keeps the step within 0 to 4095, also when the subtraction wraps or the distance is
    // negative. If `from` ends in 0x100, the distance is 64 and `area` ends in 0xF80, the step is
    // 0x1C0 and the result ends in 0x140.
    return area + ((wanted - reinterpret_cast<std::uintptr_t>(area)) & 4095);
}

void Register(const std::string& name, std::function<void(benchmark::State&)> function, std::vector<Target> targets)
{
    // With manual time the library relies on the time set in each iteration, so every pass of a
    // benchmark's loop has to end with EndIteration.
    benchmark::RegisterBenchmark(name.c_str(), std::move(function))->UseManualTime()->Unit(benchmark::kMicrosecond);
    Registry().emplace_back(name, std::move(targets));
}

namespace {

// Why a run did not complete, or empty when it did: Google Benchmark 1.8 renamed a run's
// error_occurred and error_message to skipped and skip_message.
template <typename Run> auto Failure(const Run& run, int) -> decltype(run.skip_message, std::string())
{
    return run.skipped ? run.skip_message : std::string();
}

// The argument 0 prefers the int overload; this one is chosen when Run has no skip_message, which
// removes the other from overload resolution.
template <typename Run> std::string Failure(const Run& run, long)
{
    return run.error_occurred ? run.error_message : std::string();
}

// Keeps the median of every benchmark's repetitions and prints, at the end, one line per ratio:
// the library's time, the peer's, their ratio and the target it is held to. For a sweep the two
// times are the smallest and the largest of the sizes.
class RatioTable : public benchmark::BenchmarkReporter {
public:
    // Returning false would keep the benchmarks from running.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The function name is the name as registered, without suffixes such as the one for
            // manual time, so it matches the registry's key in Finalize.
            const std::string& name = run.run_name.function_name;
            if (const std::string failure = Failure(run, 0); !failure.empty())
                std::fprintf(stderr, "%s failed: %s\n", name.c_str(), failure.c_str());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.counters;
        }
    }

    void Finalize() override
    {
        std::printf(
            "%-34s %-24s %12s %12s %8s %10s\n", "benchmark", "ratio", "library ns", "peer ns", "ratio", "target");
        for (const auto& [name, targets] : Registry()) {
            const auto found = medians_.find(name);
            // Benchmarks without a median, such as those filtered out on the command line, are
            // passed over.
            if (found != medians_.end())
                PrintBenchmark(name, found->second, targets);
        }
        // The counts are gathered by Verdict while the rows print, so this line has to follow the
        // loop.
        std::printf("\n%d of %d targets met\n", met_, checked_);
    }

private:
    void PrintBenchmark(
        const std::string& name, const benchmark::UserCounters& counters, const std::vector<Target>& targets)
    {
        for (const auto& [counter, ratio] : counters) {
            if (StartsWith(counter, "x ")) {
                // The rest of the name leads to the matching time: "x best copy" gives "best
                // copy", whose time is in "t best copy". A missing "lib" or "t " counter would
                // make at() throw.
                const std::string peer = counter.substr(2);
                PrintLine(name, "vs " + peer, counters.at("lib").value, counters.at("t " + peer).value, counter,
                    ratio.value, targets);
            } else if (counter == "flat") {
                const auto [smallest, largest] = Range(counters);
                PrintLine(name, "largest / smallest", smallest, largest, counter, ratio.value, targets);
            }
        }
    }

    void PrintLine(const std::string& name, const std::string& shown, double first, double second,
        const std::string& counter, double ratio, const std::vector<Target>& targets)
    {
        std::printf("%-34s %-24s %12.1f %12.1f %8.3f %10s\n", name.c_str(), shown.c_str(), first, second, ratio,
            Verdict(counter, ratio, targets).c_str());
    }

    static std::pair<double, double> Range(const benchmark::UserCounters& counters)
    {
        double smallest = 0;
        double largest = 0;
        for (const auto& [counter, time] : counters) {
            if (!StartsWith(counter, "t "))
                continue;
            // Zero stands for no time seen yet; without this case the minimum would stay at 0.
            smallest = smallest == 0 ? time.value : std::min(smallest, time.value);
            largest = std::max(largest, time.value);
        }
        return {smallest, largest};
    }

    // Also counts the target as checked and perhaps met, so it must run once per printed row. A
    // limit of 1.05 is met by 1.05 itself and shows "<= 1.05"; a ratio of 1.06 shows "MISS >
    // 1.05". A ratio without a target gets an empty cell and is not counted.
    std::string Verdict(const std::string& counter, double ratio, const std::vector<Target>& targets)
    {
        for (const Target& target : targets) {
            if (target.counter != counter)
                continue;
            ++checked_;
            const bool met = ratio <= target.limit;
            met_ += met ? 1 : 0;
            char text[32];
            std::snprintf(text, sizeof text, "%s %.2f", met ? "<=" : "MISS >", target.limit);
            return text;
        }
        return "";
    }

    std::map<std::string, benchmark::UserCounters> medians_;
    int checked_ = 0;
    int met_ = 0;
};

} // namespace

} // namespace Bench

// Defaults that make one run comparable with the next: several short repetitions in random
// order; flags given on the command line come later and override them.
int main(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    std::vector<char*> arguments{argv[0], repetitions, interleaving, aggregates, minTime};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    // Removes the flags it recognizes and lowers the count, so whatever is left besides the
    // program name is an error for the next check.
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    Bench::RatioTable table;
    // Calls the table's ReportRuns as results arrive and its Finalize at the end. A missed target
    // shows only in the table; the exit status stays 0.
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
