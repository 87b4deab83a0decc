#pragma once

#include "Core/DataIO.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Core {

// A byte output that appends every write to one growable buffer in memory, for callers that
// serialize into memory and read the bytes back. Each Write takes the output's lock itself (the
// lock is recursive, so a writer that holds it across several writes may call Write freely).
// The buffer starts 8 bytes before a 64-byte boundary, so the data of a first blob record start
// on a boundary, as blob bytes from av_malloc do; copies between equally aligned addresses run
// at full speed, while one that lands a few bytes past its source modulo 4096 can run many times
// slower.
class MemoryDataOutput : public IDataOutput {
public:
    // An empty output whose buffer takes `capacity` bytes before it first has to grow. Raises
    // MemoryException when that buffer cannot be allocated.
    static boost::intrusive_ptr<MemoryDataOutput> Create(unsigned long long capacity = 0);

    // The bytes written so far, owned by the output; valid until the next Write or Clear, either
    // of which may move them. Callers that read while others write hold the output's lock.
    virtual const unsigned char* GetData() const = 0;
    // The number of bytes written so far.
    virtual unsigned long long GetSize() const = 0;
    // Forgets the bytes written and keeps the buffer, so later writes reuse memory already touched.
    virtual void Clear() = 0;

protected:
    MemoryDataOutput();
    ~MemoryDataOutput() override;
};

} // namespace Tolvek::Core
