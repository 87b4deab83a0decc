#pragma once
// Test-only allocation failure injection, linked into the test programs whose names end in
// "Failure_test". It interposes libc's posix_memalign, realloc and calloc for calls made from
// FFmpeg's libraries (av_malloc and friends, also those inside libavutil, which a wrapped or
// redefined av_malloc cannot reach) and from this project's libraries (the core services' memory
// output), and the global operator new for calls made from this project's libraries (the objects
// themselves). While armed, it counts those allocations and
// fails the chosen ones; every other allocation is forwarded untouched (to ASan's allocator in
// the sanitizer build).

namespace Tolvek::Testing {

class AllocationFailure {
public:
    // Counts from 0 and fails counted allocation number `n` (1 for the first); with `andAfter`,
    // also every later one. Disarmed by Disarm or by the destructor.
    AllocationFailure(long n, bool andAfter);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    void Disarm();
    long Counted() const;  // allocations counted since arming
    long Injected() const; // failures injected since arming
};

// Allocations that FFmpeg itself cannot survive failing, named where a release's own failure path
// crashes: those made inside `function` (an exported FFmpeg function, as the dynamic symbols name
// it on the call stack) after the first `failable` of each call. `reason` says what FFmpeg does.
struct Unsurvivable {
    const char* function = nullptr;
    int failable = 0;
    const char* reason = nullptr;
};

// While one lives, the allocations it names are neither counted nor failed: the injector numbers
// and fails the others only. Count() tells how many it kept from failing since it was made.
class SparedAllocations {
public:
    explicit SparedAllocations(const Unsurvivable& allocations);
    ~SparedAllocations();
    SparedAllocations(const SparedAllocations&) = delete;
    SparedAllocations& operator=(const SparedAllocations&) = delete;

    static const Unsurvivable* Active(); // null when none lives
    static long Count();
};

// In the sanitizer build, runs LeakSanitizer now and tells whether it found leaks (reported on
// stderr); elsewhere false.
bool LeaksFound();

} // namespace Tolvek::Testing
