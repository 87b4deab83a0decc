#pragma once

#include "Core/DataIO.h"

namespace Tolvek::Proc {

// Writes the blob record, the form in which every blob serializes itself: the size as an
// unsigned 64-bit integer in host byte order, then the `size` bytes from `data`, in exactly two
// writes (the second one also for size 0). The output's lock is held across both writes, so a
// record stands whole in an output that other threads write to under the same lock; it is
// released also when a write throws. The blobs' Serialize refuse an empty output themselves.
void WriteBlobRecord(Core::IDataOutput& output, const unsigned char* data, unsigned long long size);

} // namespace Tolvek::Proc
