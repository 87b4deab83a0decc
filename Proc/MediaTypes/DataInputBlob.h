#pragma once

#include "Core/DataIO.h"
#include "Core/Lock.h"
#include "Media/IBlob.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// A sequential, seekable byte input over a blob (or a window of one), for code that reads
// through Core::IDataInput. Each Read copies straight from the blob's memory into the caller's
// buffer; the blob is never changed. The input holds a reference to the blob for its whole life.
//
// No operation locks by itself. Threads that share one input bracket every sequence that must
// not be interleaved (a SetPosition and the Read that follows it) with Lock and Unlock, or try
// with TryLock; all three act on the input's one recursive lock, whichever base they are called
// through.
class DataInputBlob final : public RefCounted<Core::IDataInput> {
public:
    // An input at position 0 over `blob`. Raises std::invalid_argument for an empty pointer.
    TOLVEK_EXPORT static boost::intrusive_ptr<Core::IDataInput> Create(const boost::intrusive_ptr<IBlob const>& blob);

    // Always the empty path: the bytes live in memory.
    TOLVEK_EXPORT const Core::ioPath& GetPath() const override;
    // The blob's size.
    TOLVEK_EXPORT unsigned long long GetSize() const override;
    TOLVEK_EXPORT unsigned long long GetPosition() const override;
    // Moves the read position anywhere from 0 to GetSize() included. Raises Core::IOException
    // with TagSeek holding `position` beyond that, and leaves the position as it was.
    TOLVEK_EXPORT void SetPosition(unsigned long long position) override;

    // Copies min(size, GetSize() - GetPosition()) bytes from the position on into `data` and
    // moves the position past them; 0 at the end, which is no error.
    TOLVEK_EXPORT unsigned long long Read(void* data, unsigned long long size) override;

    TOLVEK_EXPORT void Lock() override;
    TOLVEK_EXPORT bool TryLock() override;
    TOLVEK_EXPORT void Unlock() override;

private:
    explicit DataInputBlob(const boost::intrusive_ptr<IBlob const>& blob);
    ~DataInputBlob() override;
    DataInputBlob(const DataInputBlob&) = delete;
    DataInputBlob& operator=(const DataInputBlob&) = delete;

    Core::LockImpl lock_;
    const boost::intrusive_ptr<IBlob const> blob_; // never empty
    // The blob's bytes and size, asked once: a blob's address and size never change in its life.
    const unsigned char* const data_;
    const unsigned long long size_;
    unsigned long long position_ = 0; // 0 <= position_ <= size_
    const Core::ioPath path_;
};

} // namespace Tolvek::Proc
