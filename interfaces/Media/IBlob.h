#pragma once

#include "Core/DataIO.h"
#include "Core/RefCount.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek {

// An object that writes itself as a record to a byte output.
class ISerializable {
protected:
    // Declared first, so that the destructor comes before Serialize in the virtual table.
    virtual ~ISerializable();

public:
    // Writes the object's record to `output`, holding the output's lock across the writes.
    virtual void Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const = 0;

protected:
    ISerializable();
};

// A counted run of bytes whose address and size never change during the blob's life. Its
// record is the size as 8 bytes in host order followed by the bytes.
class IBlob : public IRefCountable, public ISerializable {
public:
    // The first byte, read-only; valid as long as the blob.
    virtual const unsigned char* GetData() const = 0;
    // The first byte, writable, valid as long as the blob; read-only blobs raise std::logic_error
    // instead. Writes reach every holder of the blob.
    virtual unsigned char* GetData() = 0;
    // The number of bytes.
    virtual unsigned long long GetSize() const = 0;
    // Size of the memory block behind the data; at least GetSize().
    virtual unsigned long long GetAllocatedSize() const = 0;

protected:
    IBlob();
    ~IBlob() override;
};

} // namespace Tolvek
