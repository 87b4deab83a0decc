#pragma once
// The model of a blob's bytes, and the check of a blob against it, for every target whose
// objects hand out blobs (blobs, windows, packets, audio frames).

#include "Core/MemoryDataOutput.h"
#include "Media/IBlob.h"
#include "Support.h"

#include <cstring>
#include <memory>

namespace Fuzz {

using Store = std::shared_ptr<Bytes>;

// Bytes seen through a blob or a reader: `size` bytes from `offset` of a store shared by every
// object that shows the same memory, so that a write through one shows in all.
struct View {
    Store store;
    std::size_t offset = 0;
    std::size_t size = 0;

    Bytes Expected() const
    {
        const std::uint8_t* first = store->data() + offset;
        return Bytes(first, first + size);
    }
};

// The record a blob writes: its size as 8 bytes in host order, then its bytes.
inline Bytes Record(const Bytes& bytes)
{
    Bytes record(8);
    const unsigned long long size = bytes.size();
    std::memcpy(record.data(), &size, 8);
    record.insert(record.end(), bytes.begin(), bytes.end());
    return record;
}

inline Bytes OutputBytes(const Tolvek::Core::MemoryDataOutput& output)
{
    return Bytes(output.GetData(), output.GetData() + output.GetSize());
}

// `blob` shows exactly `expected`, its allocation holds them (exactly, where the blob says its
// bytes are all it allocated), and its record says so too.
inline void CheckBlob(const Tolvek::IBlob& blob, const Bytes& expected, bool exactAllocation)
{
    Require(blob.GetSize() == expected.size(), "blob size differs from the model");
    Require(exactAllocation ? blob.GetAllocatedSize() == blob.GetSize() : blob.GetAllocatedSize() >= blob.GetSize(),
        "blob allocated size");
    Require(Bytes(blob.GetData(), blob.GetData() + blob.GetSize()) == expected, "blob bytes differ from the model");
    const auto output = Tolvek::Core::MemoryDataOutput::Create();
    blob.Serialize(output);
    Require(OutputBytes(*output) == Record(expected), "blob record");
}

} // namespace Fuzz
