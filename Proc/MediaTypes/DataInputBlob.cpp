/*
 * Serves a blob's memory as a byte stream: construction caches its address and size, then
 * SetPosition and Read work on one shared position without taking the lock themselves.
 */
#include "Proc/MediaTypes/DataInputBlob.h"

#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/Raise.h"

#include <algorithm>
#include <stdexcept>

namespace Tolvek::Proc {

boost::intrusive_ptr<Core::IDataInput> DataInputBlob::Create(const boost::intrusive_ptr<IBlob const>& blob)
{
    // Must precede construction, whose initialisers dereference the pointer.
    if (!blob)
        TOLVEK_RAISE(std::invalid_argument("Blob doesn't exist"));
    return new DataInputBlob(blob);
}

DataInputBlob::DataInputBlob(const boost::intrusive_ptr<IBlob const>& blob)
    : blob_(blob)
    , data_(blob->GetData())
    , size_(blob->GetSize())
{
}

DataInputBlob::~DataInputBlob() = default;

const Core::ioPath& DataInputBlob::GetPath() const { return path_; }

unsigned long long DataInputBlob::GetSize() const { return size_; }

unsigned long long DataInputBlob::GetPosition() const { return position_; }

void DataInputBlob::SetPosition(unsigned long long position)
{
    if (position > size_)
        TOLVEK_RAISE(Core::IOException() << Core::IOException::TagSeek(position));
    position_ = position;
}

unsigned long long DataInputBlob::Read(void* data, unsigned long long size)
{
    // The subtraction cannot wrap, because SetPosition and this method keep position_ at or below
    // size_. With size_ 10 and position_ 8, a request for 5 bytes copies 2.
    const unsigned long long count = std::min(size, size_ - position_);
    if (count == 0)
        return 0;
    MemoryCopy::CopyBytes(data, data_ + position_, count);
    position_ += count;
    return count;
}

// The lock is recursive, so a thread owes one Unlock for each Lock or successful TryLock.
void DataInputBlob::Lock() { lock_.Lock_Impl(); }

bool DataInputBlob::TryLock() { return lock_.TryLock_Impl(); }

void DataInputBlob::Unlock() { lock_.Unlock_Impl(); }

} // namespace Tolvek::Proc
