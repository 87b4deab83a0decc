#pragma once
// Fails every allocation an operation makes, one after another, the way the allocation failure
// injector (AllocationFailure.h) allows: for N = 1, 2, ... the operation runs once with only its
// Nth counted allocation failed and once with every allocation from the Nth on failed, until it
// completes with nothing injected. Every failed run must end in one of the failures the
// operation documents, leave its inputs as they were (the caller's check) and leak nothing.
//
// When every allocation from the Nth on fails, raising a framework exception can itself run out
// of memory (its error information is allocated), and std::bad_alloc then takes its place; in
// that mode std::bad_alloc is accepted wherever a framework exception is documented.

#include "Core/Exceptions.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace Tolvek::Testing {

// One failure an operation documents for an allocation that fails.
struct NamedFailure {
    enum class Kind {
        BadAlloc,  // std::bad_alloc, thrown plainly or by the allocator
        Memory,    // Core::MemoryException with this description and requested size
        Framework, // Tolvek::Exception with this TagDescription
    };
    Kind kind;
    std::string text;
    unsigned long long size = 0;
    // For the failures whose details the input or FFmpeg's release decide: a Memory failure of
    // any requested size, a Framework failure whose description starts with `text`, and neither
    // required to be seen.
    bool open = false;

    static NamedFailure BadAlloc() { return {Kind::BadAlloc, {}, 0}; }
    static NamedFailure Memory(std::string text, unsigned long long size)
    {
        return {Kind::Memory, std::move(text), size};
    }
    static NamedFailure Framework(std::string text) { return {Kind::Framework, std::move(text), 0}; }
    // A Memory failure of this description for a size the input decides (a packet's payload).
    static NamedFailure MemoryOfAnySize(std::string text) { return {Kind::Memory, std::move(text), 0, true}; }
    // The failure FFmpeg reports from `call` when its own allocations fail, with the reason its
    // release gives (AVERROR(ENOMEM) is std::bad_alloc; older code paths return -1 or EINVAL).
    static NamedFailure FFmpegFailure(const std::string& call) { return {Kind::Framework, call + ": ", 0, true}; }
};

// What one sweep saw, for the test's own expectations and the printed figures.
struct SweepFigures {
    long sites = 0;        // counted allocations of the run that completed
    long lastN = 0;        // the N at which both modes completed
    long failedRuns = 0;   // runs that ended in a documented failure, both modes
    long absorbedRuns = 0; // runs that completed although a failure was injected
};

namespace Details {

// Which documented failure `caught` is, or -1. `exhausted` allows bad_alloc for a framework raise.
inline int MatchFailure(
    const std::exception_ptr& caught, const std::vector<NamedFailure>& named, bool exhausted, std::string& what)
{
    auto find = [&](auto&& matches) {
        for (std::size_t i = 0; i < named.size(); ++i)
            if (matches(named[i]))
                return static_cast<int>(i);
        return -1;
    };
    try {
        std::rethrow_exception(caught);
    } catch (const Core::MemoryException& memory) {
        what = memory.what();
        return find([&](const NamedFailure& n) {
            return n.kind == NamedFailure::Kind::Memory && n.text == memory.GetDescription()
                && (n.open || n.size == memory.GetRequestedSize());
        });
    } catch (const Exception& framework) {
        const std::string* description = boost::get_error_info<TagDescription>(framework);
        what = description ? *description : "a framework exception without description";
        return find([&](const NamedFailure& n) {
            return n.kind == NamedFailure::Kind::Framework && description
                && (n.open ? description->rfind(n.text, 0) == 0 : n.text == *description);
        });
    } catch (const std::bad_alloc&) {
        what = "std::bad_alloc";
        const int plain = find([](const NamedFailure& n) { return n.kind == NamedFailure::Kind::BadAlloc; });
        if (plain >= 0 || !exhausted)
            return plain;
        return find([](const NamedFailure& n) { return n.kind != NamedFailure::Kind::BadAlloc; });
    } catch (const std::exception& other) {
        what = std::string("unexpected exception: ") + other.what();
        return -1;
    } catch (...) {
        what = "unexpected exception of unknown type";
        return -1;
    }
}

} // namespace Details

// Sweeps `attempt` (which returns the operation's result, or nothing) in both modes; `prepare`
// runs before each attempt, unarmed, to give it fresh inputs. After each run `check` looks at the
// inputs. Each documented failure must be seen at least once when one allocation fails at a time,
// and at least one failure must be injected, so that a sweep that no longer reaches FFmpeg or the
// library's objects fails. Prints the figures under `name`.
template <class Prepare, class Attempt, class Check>
SweepFigures SweepAllocationFailures(
    const char* name, Prepare prepare, Attempt attempt, Check check, const std::vector<NamedFailure>& named)
{
    SweepFigures figures;
    std::vector<bool> seen(named.size(), false);
    for (const bool andAfter : {false, true}) {
        long n = 1;
        for (;; ++n) {
            if (n > 10000) {
                ADD_FAILURE() << name << ": never completed without an injected failure";
                return figures;
            }
            prepare();
            AllocationFailure failure(n, andAfter);
            std::exception_ptr caught;
            try {
                attempt();
            } catch (...) {
                caught = std::current_exception();
            }
            failure.Disarm();
            const long injected = failure.Injected();
            if (!caught && injected == 0) {
                figures.sites = failure.Counted();
                break;
            }
            if (caught) {
                std::string what;
                const int match = Details::MatchFailure(caught, named, andAfter, what);
                caught = nullptr;
                if (match < 0)
                    ADD_FAILURE() << name << ": allocation " << n << (andAfter ? " and after" : "")
                                  << " failed with an undocumented failure: " << what;
                else if (!andAfter)
                    seen[match] = true;
                ++figures.failedRuns;
            } else {
                ++figures.absorbedRuns;
            }
            check();
            EXPECT_FALSE(LeaksFound()) << name << ": allocation " << n << (andAfter ? " and after" : "");
        }
        figures.lastN = std::max(figures.lastN, n);
    }
    EXPECT_GT(figures.failedRuns + figures.absorbedRuns, 0) << name << ": no failure was injected";
    for (std::size_t i = 0; i < named.size(); ++i)
        EXPECT_TRUE(seen[i] || named[i].open)
            << name << ": documented failure " << i << " (" << named[i].text << ") never seen";
    std::printf("[  SWEEP   ] %s: %ld allocation sites, N = 1..%ld in both modes, %ld failed runs, %ld absorbed\n",
        name, figures.sites, figures.lastN, figures.failedRuns, figures.absorbedRuns);
    return figures;
}

template <class Attempt, class Check>
SweepFigures SweepAllocationFailures(
    const char* name, Attempt attempt, Check check, const std::vector<NamedFailure>& named)
{
    return SweepAllocationFailures(
        name, [] {}, attempt, check, named);
}

// What a sweep that fails one allocation at a time saw: the requested size of each
// MemoryException in order, 0 standing for a plain std::bad_alloc, and how many runs completed
// all the same (the operation absorbed its failed allocation).
struct EachFailure {
    std::vector<unsigned long long> sizes;
    long absorbed = 0;
};

// Fails allocation 1, 2, ... of `attempt`, only that one, until it completes with nothing
// injected. A run that fails must raise a MemoryException or a std::bad_alloc; after every run
// that injected its failure, exactly one allocation failed, `check` looks at the inputs and
// LeakSanitizer finds nothing.
template <class Attempt, class Check> EachFailure FailEachAllocation(Attempt attempt, Check check)
{
    EachFailure seen;
    for (long n = 1; n < 1000; ++n) {
        AllocationFailure failure(n, false);
        try {
            attempt();
            failure.Disarm();
            if (failure.Injected() == 0)
                return seen;
            ++seen.absorbed;
        } catch (const Core::MemoryException& caught) {
            seen.sizes.push_back(caught.GetRequestedSize());
        } catch (const std::bad_alloc&) {
            seen.sizes.push_back(0);
        }
        failure.Disarm();
        EXPECT_EQ(failure.Injected(), 1) << "allocation " << n;
        check();
        EXPECT_FALSE(LeaksFound()) << "allocation " << n;
    }
    ADD_FAILURE() << "the operation never ran without an injected failure";
    return seen;
}

} // namespace Tolvek::Testing
