#pragma once

#include "Core/DataIO.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// Writes the blob record, the form in which every blob serializes itself: the size as an
// unsigned 64-bit integer in host byte order, then the `size` bytes from `data`, in exactly two
// writes (the second one also for size 0). The output's lock is held across both writes, so a
// record stands whole in an output that other threads write to under the same lock; it is
// released also when a write throws. An empty output is refused with std::invalid_argument.
void WriteBlobRecord(
    const boost::intrusive_ptr<Core::IDataOutput>& output, const unsigned char* data, unsigned long long size);

} // namespace Tolvek::Proc
