/*
 * Presents a byte range of another blob as a read-only blob without copying it. The constructor
 * checks the range once and keeps a pointer to its start, which the readers and the serializer
 * then use directly.
 */
#include "Proc/MediaTypes/BlobWrapper.h"

#include "Proc/Private/BlobRecord.h"
#include "Proc/Private/Raise.h"

#include <stdexcept>

namespace Tolvek::Proc {

boost::intrusive_ptr<IBlob const> BlobWrapper::Create(
    const boost::intrusive_ptr<IBlob const>& inner, unsigned long long offset, unsigned long long size)
{
    return new BlobWrapper(inner, offset, size);
}

BlobWrapper::BlobWrapper(
    const boost::intrusive_ptr<IBlob const>& inner, unsigned long long offset, unsigned long long size)
    : inner_(inner)
    , size_(size)
{
    if (!inner_)
        TOLVEK_RAISE(std::invalid_argument("Inner blob doesn't have data"));
    const unsigned char* const innerData = inner_->GetData();
    if (!innerData)
        TOLVEK_RAISE(std::invalid_argument("Inner blob doesn't have data"));
    // Compared without forming offset + size, which could wrap around.
    const unsigned long long innerSize = inner_->GetSize();
    // The offset test comes first so that the subtraction cannot wrap. With 10 inner bytes and
    // offset 8, size 2 passes and size 3 raises; offset 10 with size 0 passes as an empty range.
    if (offset > innerSize || size > innerSize - offset)
        TOLVEK_RAISE(std::out_of_range("Inner blob doesn't have so much data"));
    // Computed once, so the inner blob's bytes must stay at this address while the wrapper is in
    // use.
    data_ = innerData + offset;
}

BlobWrapper::~BlobWrapper() = default;

const unsigned char* BlobWrapper::GetData() const { return data_; }

// Overload choice follows the constness of the access path, so even a mere read through a
// non-const pointer raises.
unsigned char* BlobWrapper::GetData() { TOLVEK_RAISE(std::logic_error("This is const object")); }

unsigned long long BlobWrapper::GetSize() const { return size_; }

unsigned long long BlobWrapper::GetAllocatedSize() const { return size_; }

void BlobWrapper::Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const
{
    if (!output)
        TOLVEK_RAISE(std::invalid_argument("Output doesn't exist"));
    WriteBlobRecord(*output, data_, size_);
}

} // namespace Tolvek::Proc
