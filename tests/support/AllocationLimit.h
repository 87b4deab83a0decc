#pragma once
// FFmpeg's largest allocation lowered for one scope (av_max_alloc, process-wide): every av_malloc
// above `limit` bytes fails, inside libavutil too, until the scope ends.

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <cstddef>

namespace Tolvek::Testing {

struct AllocationLimit {
    explicit AllocationLimit(std::size_t limit) { av_max_alloc(limit); }
    ~AllocationLimit() { av_max_alloc(INT_MAX); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace Tolvek::Testing
