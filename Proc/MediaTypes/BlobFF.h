#pragma once

#include "Media/IBlob.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// A blob that owns its bytes: one block from av_malloc, freed when the last reference goes.
// Its size is fixed at creation and GetAllocatedSize equals GetSize.
class BlobFF final : public RefCounted<IBlob> {
public:
    // A blob of `size` uninitialised bytes (0 gives a valid, empty block). Raises
    // Core::MemoryException "Unable to allocate memory" with the size when FFmpeg refuses it.
    TOLVEK_EXPORT static boost::intrusive_ptr<IBlob> Create(unsigned long long size);
    // A blob holding a copy of `size` bytes from `bytes`; an empty pointer, and nothing
    // allocated, when `bytes` is null or `size` is 0. The caller keeps its bytes.
    TOLVEK_EXPORT static boost::intrusive_ptr<IBlob> Create(const unsigned char* bytes, unsigned long long size);

    // The blob's own bytes, at the same address from either form, for as long as the blob lives.
    TOLVEK_EXPORT const unsigned char* GetData() const override;
    TOLVEK_EXPORT unsigned char* GetData() override;
    TOLVEK_EXPORT unsigned long long GetSize() const override;
    TOLVEK_EXPORT unsigned long long GetAllocatedSize() const override;
    // Writes the blob record (size, then the bytes) under the output's lock.
    TOLVEK_EXPORT void Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const override;

private:
    explicit BlobFF(unsigned long long size);
    ~BlobFF() override;

    const unsigned long long size_;
    const unsigned long long allocatedSize_; // equal to size_
    UniquePtrSimple<unsigned char> buffer_;
};

} // namespace Tolvek::Proc
