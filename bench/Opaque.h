#pragma once
// Floors of calls through an interface: functions compiled apart from the benchmarks, so that
// the compiler can neither inline them nor see the types behind their parameters, as it cannot
// for a caller of the library.

#include "Core/DataIO.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>

namespace Bench {

// Takes a reference to `output` (the parameter, by value), locks it, writes the 8 bytes of
// `size` and then the `size` bytes from `data`, and unlocks it: what Serialize does, with no
// blob around it. Inside Blob_bench.cpp the compiler inlined Lock, Write and Unlock of the one
// output class it knew, a floor that no caller of an IDataOutput gets.
void WriteRecordThroughInterface(
    boost::intrusive_ptr<Tolvek::Core::IDataOutput> output, const unsigned char* data, unsigned long long size);

// Bytes read in order, as a reader holds them.
struct ByteCursor {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

// Copies min(size, what is left) bytes from the cursor's position into `target` and moves the
// position past them: a read with nothing around it but one call.
std::size_t ReadThroughCall(ByteCursor& cursor, void* target, std::size_t size);

} // namespace Bench
