/*
 * Gives code that knows only IFactoryDataBlob a stateless object whose two makers forward straight
 * to BlobFF::Create, with no check of pointer or size on the way.
 */
#include "Proc/MediaTypes/FactoryDataBlobFF.h"

#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/RefCounted.h"

namespace Tolvek::Proc {

namespace {

class FactoryDataBlobFF final : public RefCounted<IFactoryDataBlob> {
public:
    boost::intrusive_ptr<IBlob> CreateDataBlob(const unsigned char* data, unsigned long long size) const override
    {
        return BlobFF::Create(data, size);
    }

    boost::intrusive_ptr<IBlob> CreateDataBlob(unsigned long long size) const override { return BlobFF::Create(size); }

private:
    // The constructor is private, so the maker needs friendship; its qualified name refers to the
    // function the header declares, not to a new one in this unnamed namespace.
    friend boost::intrusive_ptr<IFactoryDataBlob> Proc::CreateFactoryDataBlobFF();

    FactoryDataBlobFF() = default;
    ~FactoryDataBlobFF() override = default;
    FactoryDataBlobFF(const FactoryDataBlobFF&) = delete;
    FactoryDataBlobFF& operator=(const FactoryDataBlobFF&) = delete;
};

} // namespace

boost::intrusive_ptr<IFactoryDataBlob> CreateFactoryDataBlobFF() { return new FactoryDataBlobFF; }

} // namespace Tolvek::Proc
