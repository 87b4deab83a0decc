#pragma once
// The steps that a blob record fixes, made by a caller that holds only the output's interface.

#include "Core/DataIO.h"

#include <boost/intrusive_ptr.hpp>

namespace Bench {

// Takes a reference to `output` (the parameter, by value), locks it, writes the 8 bytes of
// `size` and then the `size` bytes from `data`, and unlocks it: what Serialize does, with no
// blob around it. Compiled apart from the benchmarks, so that the compiler cannot see the
// output's type: inside Blob_bench.cpp it inlined Lock, Write and Unlock of the one output class
// it knew, a floor that no caller of an IDataOutput gets.
void WriteRecordThroughInterface(
    boost::intrusive_ptr<Tolvek::Core::IDataOutput> output, const unsigned char* data, unsigned long long size);

} // namespace Bench
