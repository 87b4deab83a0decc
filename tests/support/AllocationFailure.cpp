#include "support/AllocationFailure.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Half-open: `begin` belongs to the range, `end` does not.
struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

// Executable segments of the libraries whose allocations are counted.
struct Ranges {
    Range ranges[32] = {};
    int count = 0;

    bool Contain(const void* address) const
    {
        const auto value = reinterpret_cast<std::uintptr_t>(address);
        for (int i = 0; i < count; ++i)
            if (value >= ranges[i].begin && value < ranges[i].end)
                return true;
        return false;
    }
};

Ranges ffmpegCode;
Ranges projectCode;

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> injected{0};
long failAt = 0;
bool failAfter = false;

// The allocations FFmpeg cannot survive failing (SpareAllocations), and where the last heap call
// stood: the allocations of one call of the function come one after another, and `inside` counts
// them. Set and read by the thread that arms the injector.
Tolvek::Testing::Unsurvivable spare{};
int inside = 0;
std::atomic<long> spared{0};

bool NameHas(const char* name, const char* part) { return name && std::strstr(name, part); }

// Callback of dl_iterate_phdr, called once per loaded object. It returns 0 even for objects it
// skips, because any other value would end the walk.
int CollectRanges(dl_phdr_info* info, std::size_t, void*)
{
    Ranges* ranges = nullptr;
    if (NameHas(info->dlpi_name, "libavutil.so") || NameHas(info->dlpi_name, "libavcodec.so"))
        ranges = &ffmpegCode;
    else if (NameHas(info->dlpi_name, "libTolvek"))
        ranges = &projectCode;
    if (!ranges)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && ranges->count < 32; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X)) {
            // p_vaddr is relative to the load address: a library loaded at 0x7f0000000000 with a
            // segment at 0x1000 begins at 0x7f0000001000.
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            ranges->ranges[ranges->count++] = {begin, begin + header.p_memsz};
        }
    }
    return 0;
}

// Counts one allocation and tells whether it is to fail.
bool CountAndDecide()
{
    // fetch_add returns the old value, so the first allocation gets number 1, and concurrent
    // threads get distinct numbers.
    const long number = counted.fetch_add(1) + 1;
    // With failAt 3, only number 3 fails; with failAfter also set, 4, 5 and so on fail too.
    if (number == failAt || (failAfter && number > failAt)) {
        injected.fetch_add(1);
        return true;
    }
    return false;
}

// Decides for one allocation made from `caller`: true when it is to fail.
bool Inject(const Ranges& ranges, const void* caller)
{
    if (!armed.load(std::memory_order_relaxed) || !ranges.Contain(caller))
        return false;
    return CountAndDecide();
}

// Whether the call stack of this heap call runs through `function`, as the dynamic symbols name it
// (an FFmpeg function without a frame pointer is found by its unwind tables).
bool StackHas(const char* function)
{
    void* frames[48];
    const int count = backtrace(frames, 48);
    for (int i = 0; i < count; ++i) {
        Dl_info symbol{};
        if (dladdr(frames[i], &symbol) && symbol.dli_sname && std::strcmp(symbol.dli_sname, function) == 0)
            return true;
    }
    return false;
}

// Whether this heap call is one that `spare` keeps from failing: inside its function, past the
// first spare.failable allocations of the call.
bool Spared()
{
    if (!spare.function)
        return false;
    inside = StackHas(spare.function) ? inside + 1 : 0;
    if (inside <= spare.failable)
        return false;
    spared.fetch_add(1);
    return true;
}

// The heap calls of libc that FFmpeg makes, and that the project's libraries make directly (the
// core services' memory output takes its blocks from posix_memalign). A spared one is not counted.
bool InjectHeapCall(const void* caller)
{
    if (!armed.load(std::memory_order_relaxed) || !(ffmpegCode.Contain(caller) || projectCode.Contain(caller)))
        return false;
    if (Spared())
        return false;
    return CountAndDecide();
}

using PosixMemalignFunction = int (*)(void**, std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);

PosixMemalignFunction nextPosixMemalign;
ReallocFunction nextRealloc;
CallocFunction nextCalloc;

// dlsym may itself call calloc before the real one is known; those few bytes come from here
// and are never freed.
alignas(std::max_align_t) unsigned char bootstrap[4096];
std::size_t bootstrapUsed = 0;

void* BootstrapCalloc(std::size_t count, std::size_t size)
{
    // Rounds up to the strictest alignment so the next block stays aligned: with 16, a request of
    // 3 * 7 = 21 bytes takes 32.
    const std::size_t bytes = (count * size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (bootstrapUsed + bytes > sizeof bootstrap)
        return nullptr;
    // Static storage starts zeroed and no block is handed out twice, so calloc's promise of zeroed
    // memory holds without a memset.
    void* block = bootstrap + bootstrapUsed;
    bootstrapUsed += bytes;
    return block;
}

void ResolveNext()
{
    static bool resolving = false;
    // nextPosixMemalign is assigned last and so marks all three as resolved. `resolving` stops the
    // recursion when dlsym calls calloc, which then falls back to the bootstrap block.
    if (nextPosixMemalign || resolving)
        return;
    resolving = true;
    // RTLD_NEXT skips the definitions here; finding those would make each wrapper call itself.
    nextCalloc = reinterpret_cast<CallocFunction>(dlsym(RTLD_NEXT, "calloc"));
    nextRealloc = reinterpret_cast<ReallocFunction>(dlsym(RTLD_NEXT, "realloc"));
    nextPosixMemalign = reinterpret_cast<PosixMemalignFunction>(dlsym(RTLD_NEXT, "posix_memalign"));
    resolving = false;
}

// `caller` must be taken in operator new itself; read here, the return address would point into
// operator new.
void* AllocateObject(std::size_t size, const void* caller)
{
    if (Inject(projectCode, caller))
        throw std::bad_alloc();
    // malloc(0) may return null, which would pass for exhaustion. malloc is not interposed, so one
    // new counts once.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    ResolveNext();
    if (InjectHeapCall(__builtin_return_address(0)))
        return ENOMEM;
    return nextPosixMemalign(block, alignment, size);
}

extern "C" void* realloc(void* block, std::size_t size)
{
    ResolveNext();
    // As with a real failure, the old block stays valid and owned by the caller.
    if (InjectHeapCall(__builtin_return_address(0)))
        return nullptr;
    return nextRealloc(block, size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    ResolveNext();
    if (!nextCalloc)
        return BootstrapCalloc(count, size);
    if (InjectHeapCall(__builtin_return_address(0)))
        return nullptr;
    return nextCalloc(count, size);
}

void* operator new(std::size_t size) { return AllocateObject(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return AllocateObject(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return AllocateObject(size, __builtin_return_address(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace Tolvek::Testing {

AllocationFailure::AllocationFailure(long n, bool andAfter)
{
    // The ranges are kept for later instances, so the libraries must be loaded before the first
    // one is constructed.
    if (ffmpegCode.count == 0)
        dl_iterate_phdr(CollectRanges, nullptr);
    failAt = n;
    failAfter = andAfter;
    counted = 0;
    injected = 0;
    // Armed last, so no allocation is counted against old limits or counters.
    armed = true;
}

AllocationFailure::~AllocationFailure() { Disarm(); }

// The counters keep their values, so they can be read after disarming.
void AllocationFailure::Disarm() { armed = false; }

long AllocationFailure::Counted() const { return counted; }

long AllocationFailure::Injected() const { return injected; }

SparedAllocations::SparedAllocations(const Unsurvivable& allocations)
{
    void* frames[4];
    backtrace(frames, 4); // loads the unwinder now, not inside an allocation of FFmpeg's
    spare = allocations;
    inside = 0;
    spared = 0;
}

SparedAllocations::~SparedAllocations() { spare = Unsurvivable{}; }

const Unsurvivable* SparedAllocations::Active() { return spare.function ? &spare : nullptr; }

long SparedAllocations::Count() { return spared; }

bool LeaksFound()
{
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable check returns its result instead of ending the process, so a sweep can
    // repeat it after every run.
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

} // namespace Tolvek::Testing
