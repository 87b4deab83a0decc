#pragma once
// What every fuzz target shares: how a finding ends the run, the checks of a refusal, the
// reader that turns the input into choices and edge values, and the run of one input. The entry
// points libFuzzer calls are in Support.cpp; each target defines RunInput.

#include "Core/Exceptions.h"

#include <boost/exception/get_error_info.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Fuzz {

using Bytes = std::vector<std::uint8_t>;

// Ends the run; libFuzzer keeps the input that got here as the finding's artifact.
[[noreturn]] inline void Finding(const std::string& what)
{
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

inline void Require(bool condition, const char* what)
{
    if (!condition)
        Finding(what);
}

// The text a standard exception of this library carries before its call stack.
inline std::string MessageOf(const std::exception& caught)
{
    const std::string what = caught.what();
    return what.substr(0, what.find('\n'));
}

inline std::string DescriptionOf(const Tolvek::Exception& caught)
{
    const std::string* description = boost::get_error_info<Tolvek::TagDescription>(caught);
    return description ? *description : std::string();
}

// Runs `call`, which must raise E; `message`, when given, is its text (TagDescription for the
// framework's classes, the message before the call stack for the standard ones).
template <class E, class Call> void ExpectRaise(Call call, const char* message, const char* what)
{
    try {
        call();
    } catch (const E& caught) {
        if (!message)
            return;
        std::string text;
        if constexpr (std::is_base_of_v<Tolvek::Exception, E>)
            text = DescriptionOf(caught);
        else
            text = MessageOf(caught);
        if (text != message)
            Finding(std::string(what) + ": raised \"" + text + "\" instead of \"" + message + "\"");
        return;
    }
    Finding(std::string(what) + ": accepted a call it must refuse");
}

// Runs `call` on input that the library may refuse; true when it completed, false when it was
// refused cleanly: a standard logic error (std::invalid_argument, std::out_of_range) or one of
// the framework's exceptions. Anything else, a plain std::bad_alloc included (it would read as
// memory running out), is a finding.
template <class Call> bool Completes(Call call, const char* what)
{
    try {
        call();
        return true;
    } catch (const std::logic_error&) {
        return false;
    } catch (const Tolvek::Exception&) {
        return false;
    } catch (const std::exception& caught) {
        Finding(std::string(what) + ": refused with an undocumented exception: " + caught.what());
    }
}

// The bytes of a caller's structure, padding included: compared with a later snapshot, they
// show whether a call left the structure as it was.
template <class T> Bytes BytesOf(const T& structure)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(&structure);
    return Bytes(first, first + sizeof structure);
}

// Marks a helper whose loops run over every byte of a picture or a blob: coverage counters
// there would cost more than the operation under test and find nothing.
#define FUZZ_UNCOUNTED __attribute__((no_sanitize("coverage"), noinline))

// Bytes that differ from one offset to the next and repeat every 64 KiB.
FUZZ_UNCOUNTED inline void Fill(std::uint8_t* bytes, std::size_t size, std::uint8_t seed)
{
    constexpr std::size_t period = 1 << 16;
    for (std::size_t i = 0; i < size && i < period; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 256);
    for (std::size_t done = period; done < size; done += period)
        std::memcpy(bytes + done, bytes, std::min(period, size - done));
}

// Edge values of the framework's times (microseconds, INT64_MIN unset).
constexpr long long edgeTimes[]
    = {0, 1, -1, 125, 1000, 20833, 1000000, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, LLONG_MAX - 1};

// The input as a stream of choices. Every choice of a size, a count or a time mixes values near
// the one that matters with the edges of its range.
class Input : public FuzzedDataProvider {
public:
    using FuzzedDataProvider::FuzzedDataProvider;

    // `size` bytes that differ from one offset to the next, from a seed the input picks.
    Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        Fill(bytes.data(), size, ConsumeIntegral<std::uint8_t>());
        return bytes;
    }

    // A byte size near `near`: itself, one off either side, its wrap round 2^64, a small one, or
    // an edge of the range.
    unsigned long long EdgeSize(unsigned long long near)
    {
        static constexpr unsigned long long edges[]
            = {0, 1, 2, 3, 7, 16, 31, 33, 255, 4096, 16384, 65537, (1ull << 31) + 1, 1ull << 40, ~0ull, ~0ull - 7};
        switch (ConsumeIntegralInRange(0, 5)) {
        case 0:
            return near;
        case 1:
            return near + 1;
        case 2:
            return near - 1; // wraps for 0
        case 3:
            return ~0ull - near + 1; // 2^64 - near
        case 4:
            return ConsumeIntegralInRange<unsigned long long>(0, 40);
        default:
            return PickValueInArray(edges);
        }
    }

    // A count or a picture size near `near`.
    unsigned Around(unsigned near)
    {
        switch (ConsumeIntegralInRange(0, 4)) {
        case 0:
            return near;
        case 1:
            return near + 1;
        case 2:
            return near / 2;
        case 3:
            return ConsumeIntegralInRange(0u, 9u);
        default:
            return UINT_MAX - ConsumeIntegralInRange(0u, 3u);
        }
    }

    // A time near `near`.
    long long Time(long long near)
    {
        switch (ConsumeIntegralInRange(0, 3)) {
        case 0:
            return near;
        case 1:
            return near / 2;
        case 2:
            return PickValueInArray(edgeTimes);
        default:
            return ConsumeIntegral<long long>();
        }
    }
};

// Applies the operations the input picks, `count` kinds numbered from 0, at most `limit` of
// them. Every refusal an operation expects it catches itself: an exception that leaves one is a
// finding.
template <class Apply> void RunOperations(Input& input, int count, Apply apply, int limit = 64)
{
    for (int step = 0; step < limit && input.remaining_bytes() > 0; ++step) {
        const int operation = input.ConsumeIntegralInRange(0, count - 1);
        try {
            apply(operation);
        } catch (const std::exception& caught) {
            Finding("operation " + std::to_string(operation) + " raised an undocumented exception: " + caught.what());
        }
    }
}

// The state of one input's run, for the targets that keep objects from one operation to the
// next: a few slots, which the operations pick by number.
class Session {
public:
    explicit Session(Input& input)
        : input_(input)
    {
    }

protected:
    static constexpr int slotCount = 4;

    int Slot() { return input_.ConsumeIntegralInRange(0, slotCount - 1); }

    Input& input_;
};

// Runs one input: each target defines it, applying the operations the input picks to a state
// of its own made afresh.
void RunInput(Input& input);

} // namespace Fuzz
