/*
 * Keeps a fixed-size byte block in one buffer taken at construction, so copying, reading and
 * serializing all work on the same memory. The copying maker builds on the sizing one and fills
 * the block before handing it out.
 */
#include "Proc/MediaTypes/BlobFF.h"

#include "Proc/Private/BlobRecord.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/Raise.h"

#include <stdexcept>

namespace Tolvek::Proc {

boost::intrusive_ptr<IBlob> BlobFF::Create(unsigned long long size) { return new BlobFF(size); }

boost::intrusive_ptr<IBlob> BlobFF::Create(const unsigned char* bytes, unsigned long long size)
{
    // Tested before the allocation: a zero size yields an empty pointer here, while the maker
    // above still returns a blob for it.
    if (!bytes || size == 0)
        return {};
    boost::intrusive_ptr<IBlob> blob = Create(size);
    MemoryCopy::CopyBytes(blob->GetData(), bytes, size);
    return blob;
}

BlobFF::BlobFF(unsigned long long size)
    : size_(size)
    , allocatedSize_(size)
    , buffer_(size)
{
}

BlobFF::~BlobFF() = default;

const unsigned char* BlobFF::GetData() const { return buffer_.pointer; }

unsigned char* BlobFF::GetData() { return buffer_.pointer; }

unsigned long long BlobFF::GetSize() const { return size_; }

unsigned long long BlobFF::GetAllocatedSize() const { return allocatedSize_; }

void BlobFF::Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const
{
    if (!output)
        TOLVEK_RAISE(std::invalid_argument("Output doesn't exist"));
    // Writes all size_ bytes, so a blob made by size alone should be filled first.
    WriteBlobRecord(*output, buffer_.pointer, size_);
}

} // namespace Tolvek::Proc
