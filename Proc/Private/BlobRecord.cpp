/*
 * Turns a byte range into a length-prefixed record, holding the output's lock through a scope
 * guard while it writes.
 */
#include "Proc/Private/BlobRecord.h"

#include "Proc/Private/Raise.h"

#include <cstdint>
#include <stdexcept>

namespace Tolvek::Proc {

namespace {

// Keeps only a reference, so the lockable must outlive the guard.
class ScopedLock {
public:
    explicit ScopedLock(ILockable& lockable)
        : lockable_(lockable)
    {
        lockable_.Lock();
    }
    ~ScopedLock() { lockable_.Unlock(); }
    // A copy would unlock the same lockable a second time.
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ILockable& lockable_;
};

} // namespace

void WriteBlobRecord(
    const boost::intrusive_ptr<Core::IDataOutput>& output, const unsigned char* data, unsigned long long size)
{
    if (!output)
        TOLVEK_RAISE(std::invalid_argument("Output doesn't exist"));
    // The field's width comes from this variable's type: 5 data bytes make a record of 8 + 5 = 13.
    const std::uint64_t sizeField = size;
    // Dereferences the pointer, so the empty check must come first.
    ScopedLock lock(*output);
    output->Write(&sizeField, sizeof sizeField);
    output->Write(data, size);
}

} // namespace Tolvek::Proc
