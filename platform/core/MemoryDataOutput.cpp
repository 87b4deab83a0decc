#include "Core/MemoryDataOutput.h"

#include "OutputImpl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace Tolvek::Core {

MemoryDataOutput::MemoryDataOutput() = default;
MemoryDataOutput::~MemoryDataOutput() = default;

namespace {

// The bytes start 8 bytes before a 64-byte boundary, so that the data of the first blob record,
// which follow its 8 size bytes, start on the boundary as av_malloc'd blob bytes do and are
// copied between equally aligned addresses.
constexpr std::size_t Alignment = 64;
constexpr std::size_t Lead = Alignment - 8;
constexpr unsigned long long MinimumCapacity = 256;

struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

// A block that holds `capacity` bytes after the lead.
Block AllocateBlock(unsigned long long capacity)
{
    void* block = nullptr;
    if (capacity > std::numeric_limits<std::size_t>::max() - Lead
        || posix_memalign(&block, Alignment, Lead + capacity) != 0)
        TOLVEK_CORE_RAISE(MemoryException("Unable to allocate memory", capacity));
    return Block(static_cast<unsigned char*>(block));
}

class Memory final : public OutputImpl<MemoryDataOutput> {
public:
    explicit Memory(unsigned long long capacity)
        : block_(AllocateBlock(capacity))
        , capacity_(capacity)
    {
    }

    void Write(const void* data, unsigned long long size) override
    {
        Guard guard(*this);
        if (size == 0)
            return;
        Reserve(size);
        std::memcpy(Bytes() + size_, data, size);
        size_ += size;
    }

    const ioPath& GetPath() const override { return path_; }
    const unsigned char* GetData() const override { return block_.get() + Lead; }
    unsigned long long GetSize() const override { return size_; }

    void Clear() override
    {
        Guard guard(*this);
        size_ = 0;
    }

private:
    unsigned char* Bytes() { return block_.get() + Lead; }

    // Makes room for `more` bytes after those written, doubling the capacity at least, so that
    // appending costs amortised one copy of each byte. Leaves everything as it was when it raises.
    void Reserve(unsigned long long more)
    {
        if (more <= capacity_ - size_)
            return;
        if (more > std::numeric_limits<unsigned long long>::max() - size_)
            TOLVEK_CORE_RAISE(MemoryException("Unable to allocate memory", more));
        const unsigned long long needed = size_ + more;
        const unsigned long long doubled
            = capacity_ > std::numeric_limits<unsigned long long>::max() / 2 ? needed : 2 * capacity_;
        const unsigned long long capacity = std::max({needed, doubled, MinimumCapacity});
        Block block = AllocateBlock(capacity);
        if (size_ != 0)
            std::memcpy(block.get() + Lead, Bytes(), size_);
        block_ = std::move(block);
        capacity_ = capacity;
    }

    ioPath path_;
    Block block_; // Lead bytes of alignment, then capacity_ bytes of which the first size_ are written
    unsigned long long capacity_;
    unsigned long long size_ = 0;
};

} // namespace

boost::intrusive_ptr<MemoryDataOutput> MemoryDataOutput::Create(unsigned long long capacity)
{
    return new Memory(capacity);
}

} // namespace Tolvek::Core
