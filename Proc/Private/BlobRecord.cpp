/*
 * Writes a length-prefixed record while a scope-bound lock is held, so normal returns and
 * exceptions leave through the same unlock.
 */
#include "Proc/Private/BlobRecord.h"

#include <cstdint>

namespace Tolvek::Proc {

namespace {

class ScopedLock {
public:
    explicit ScopedLock(ILockable& lockable)
        : lockable_(lockable)
    {
        lockable_.Lock();
    }
    ~ScopedLock() { lockable_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ILockable& lockable_;
};

} // namespace

void WriteBlobRecord(Core::IDataOutput& output, const unsigned char* data, unsigned long long size)
{
    // Fixes the prefix at eight bytes: a 3-byte blob puts 11 bytes on the output.
    const std::uint64_t sizeField = size;
    ScopedLock lock(output);
    output.Write(&sizeField, sizeof sizeField);
    output.Write(data, size);
}

} // namespace Tolvek::Proc
