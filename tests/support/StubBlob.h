#pragma once
// A blob whose address and sizes a test chooses, for the suites that need what no BlobFF shows.

#include "Core/DataIO.h"
#include "Media/IBlob.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Testing {

// A blob whose address and sizes a test chooses, to reach what no BlobFF shows: no address, or
// a block larger than the data.
class StubBlob final : public Proc::RefCounted<IBlob> {
public:
    static boost::intrusive_ptr<IBlob const> Create(
        const unsigned char* data, unsigned long long size, unsigned long long allocated)
    {
        return new StubBlob(data, size, allocated);
    }

    const unsigned char* GetData() const override { return data_; }
    unsigned char* GetData() override { return nullptr; }
    unsigned long long GetSize() const override { return size_; }
    unsigned long long GetAllocatedSize() const override { return allocated_; }
    void Serialize(boost::intrusive_ptr<Core::IDataOutput>) const override {}

private:
    StubBlob(const unsigned char* data, unsigned long long size, unsigned long long allocated)
        : data_(data)
        , size_(size)
        , allocated_(allocated)
    {
    }
    ~StubBlob() override = default;

    const unsigned char* data_;
    unsigned long long size_;
    unsigned long long allocated_;
};

} // namespace Tolvek::Testing
