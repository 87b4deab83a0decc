#pragma once
// Pairs each library operation with the call a user would make instead, inside one timed loop.
//
// Absolute times on shared machines drift by tens of percent between runs, so every benchmark
// times the library operation and then each peer in the same iteration and reports their ratio
// per repetition; the table printed at the end gives the median of those ratios. A sweep times
// one operation on inputs of several sizes in the same way and reports largest over smallest.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Bench {

// What a slot's time is: the wall clock, or the CPU time of the thread that times it, which leaves
// out the time the thread waits for a core while other programs load the machine. Thread CPU time
// holds all of the work only where it runs on that thread (codecs opened with one thread), and
// reading it is a system call (about 0.3 us here), so it suits slots of milliseconds.
enum class Timing { Wall, ThreadCpu };

// Times the slots of one benchmark: slot 0 is the library operation, the others its peers (or,
// in a sweep, the same operation on the other sizes). Each Time call runs its function once,
// which may do `batch` operations, so that the clock's own cost (about 30 ns here) stays small
// beside operations of a few nanoseconds.
class Slots {
public:
    Slots(benchmark::State& state, std::vector<std::string> names, int batch = 1, Timing timing = Timing::Wall);

    template <typename Function> void Time(std::size_t slot, Function&& function)
    {
        const auto start = Now();
        function();
        const auto elapsed = Now() - start;
        totals_[slot] += elapsed;
        iteration_ += elapsed;
    }

    // Times each function in its slot (the first in slot 0, and so on), beginning one slot later
    // in every iteration. A slot's time depends on what ran just before it, and the library's
    // slot, timed first, took 1-3% longer than the same call timed after another slot (a crop
    // copy, a 4 KiB read); in turn, every slot follows every other as often.
    template <typename... Functions> void TimeInTurn(Functions&&... functions)
    {
        constexpr std::size_t count = sizeof...(Functions);
        const void* const objects[] = {static_cast<const void*>(&functions)...};
        void (*const calls[])(const void*)
            = {[](const void* function) { (*static_cast<const std::remove_reference_t<Functions>*>(function))(); }...};
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t slot = (turn_ + step) % count;
            Time(slot, [&] { calls[slot](objects[slot]); });
        }
        ++turn_;
    }

    // Closes one iteration of the benchmark loop: its time is the sum of the slots timed in it.
    void EndIteration();

    // Forgets the times taken so far: of calls made before the benchmark loop to warm it up.
    void Discard();

    // Counters "lib" (nanoseconds per library operation), "t <peer>" for every peer and
    // "x <peer>": the library's time over that peer's.
    void ReportRatios();
    // As ReportRatios, and "t best <label>" and "x best <label>" for the fastest of `peers`.
    void ReportRatios(const std::string& label, const std::vector<std::size_t>& peers);
    // Counters "t <name>" for every slot and "flat": the largest over the smallest slot time.
    void ReportFlatness();

private:
    using Clock = std::chrono::steady_clock;

    double Nanoseconds(std::size_t slot) const;
    // The time of the slots' clock: steady_clock's, or the thread's CPU time on the same scale.
    Clock::duration Now() const;

    benchmark::State& state_;
    std::vector<std::string> names_;
    std::vector<Clock::duration> totals_;
    Clock::duration iteration_{};
    long long iterations_ = 0;
    std::size_t turn_ = 0;
    int batch_;
    Timing timing_;
};

// A ratio counter of a benchmark and the largest value it may have.
struct Target {
    std::string counter;
    double limit;
};

// Registers `function` under `name` with manual timing; the table marks each target met or not.
void Register(
    const std::string& name, std::function<void(benchmark::State&)> function, std::vector<Target> targets = {});

// A block of `size` bytes from av_malloc, as the library's own buffers are (64-byte aligned),
// filled with a pattern.
struct Block {
    explicit Block(std::size_t size);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    unsigned char* data;
    std::size_t size;
};

// The first address in `area` that lies `distance` bytes after `from` modulo 4096: where a copy
// from `from` lands at that distance. `area` needs 4095 bytes of room before the copy's own.
unsigned char* AtDistance(unsigned char* area, const void* from, long distance);

// Kept alive across a loop so that the compiler cannot drop the work that made it. A const value
// (or a temporary) is kept through its address: Google Benchmark 1.8 deprecates keeping a const
// object that is not trivially copyable.
template <typename T> void Keep(T& value) { benchmark::DoNotOptimize(value); }
template <typename T> void Keep(const T& value) { benchmark::DoNotOptimize(&value); }

} // namespace Bench
