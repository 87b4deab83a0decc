// The library's byte copy against glibc's memcpy at the distances where memcpy loses its speed
// on this processor (destination 1 to 63 bytes after the source modulo 4096).

#include "Harness.h"

#include "Proc/Private/MemoryCopy.h"

#include <cstring>

namespace {

const long distances[] = {0, 8, 16, 48, 63, 64, 80, 4096 - 8};

// One slot per distance: the copy of `size` bytes from one block into another at that distance.
void CopyAcrossDistances(benchmark::State& state, std::size_t size, bool library)
{
    Bench::Block source(size);
    Bench::Block target(size + 8192);
    std::vector<std::string> names;
    for (long distance : distances)
        names.push_back("+" + std::to_string(distance));
    const int batch = size <= 4096 ? 16 : 1;
    Bench::Slots slots(state, names, batch);
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < names.size(); ++slot) {
            unsigned char* to = Bench::AtDistance(target.data, source.data, distances[slot]);
            slots.Time(slot, [&] {
                for (int i = 0; i < batch; ++i) {
                    if (library)
                        Tolvek::Proc::MemoryCopy::CopyBytes(to, source.data, size);
                    else
                        std::memcpy(to, source.data, size);
                    Bench::Keep(to);
                }
            });
        }
        slots.EndIteration();
    }
    slots.ReportFlatness();
}

const bool registered = [] {
    for (const auto& [label, size] : {std::pair{"4KiB", 4096ul}, {"64KiB", 65536ul}, {"256KiB", 262144ul}}) {
        Bench::Register(std::string("Memory/CopyBytes/") + label + "/distances",
            [size = size](benchmark::State& state) { CopyAcrossDistances(state, size, true); }, {{"flat", 1.5}});
        Bench::Register(std::string("Memory/memcpy/") + label + "/distances",
            [size = size](benchmark::State& state) { CopyAcrossDistances(state, size, false); });
    }
    return true;
}();

} // namespace
