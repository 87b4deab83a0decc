#pragma once

#include "Media/IBlob.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// A read-only window into another blob: `size` bytes from `offset` of the inner blob's data,
// shown in place (nothing is copied, so later changes of the inner bytes show through). The
// window holds a reference to the inner blob, which therefore lives at least as long. Windows
// nest: a window over a window shows the outer window's bytes.
class BlobWrapper final : public RefCounted<IBlob> {
public:
    // A window over the bytes [offset, offset + size) of `inner`, which must lie inside the
    // inner blob (an empty window at its end included). Raises std::invalid_argument "Inner blob
    // doesn't have data" for an empty pointer or a blob without a data address, and
    // std::out_of_range "Inner blob doesn't have so much data" for a range beyond its end.
    TOLVEK_EXPORT static boost::intrusive_ptr<IBlob const> Create(
        const boost::intrusive_ptr<IBlob const>& inner, unsigned long long offset, unsigned long long size);

    // The inner blob's bytes at the offset; valid as long as the window.
    TOLVEK_EXPORT const unsigned char* GetData() const override;
    // Always raises std::logic_error "This is const object": a window never gives write access.
    TOLVEK_EXPORT unsigned char* GetData() override;
    TOLVEK_EXPORT unsigned long long GetSize() const override;
    // The window's size, whatever the inner blob's block: the window owns no memory of its own.
    TOLVEK_EXPORT unsigned long long GetAllocatedSize() const override;
    TOLVEK_EXPORT void Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const override;

private:
    BlobWrapper(const boost::intrusive_ptr<IBlob const>& inner, unsigned long long offset, unsigned long long size);
    ~BlobWrapper() override;
    BlobWrapper(const BlobWrapper&) = delete;
    BlobWrapper& operator=(const BlobWrapper&) = delete;

    // Invariant from construction on: [data_, data_ + size_) lies within the inner blob's data.
    const boost::intrusive_ptr<IBlob const> inner_;
    const unsigned char* data_ = nullptr;
    const unsigned long long size_;
};

} // namespace Tolvek::Proc
