#pragma once
// A byte output for tests that keeps every write apart and counts lock calls, so a test can
// check both the bytes of a record and how they were written.

#include "Core/DataIO.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Tolvek::Testing {

class RecordingOutput final : public Proc::RefCounted<Core::IDataOutput> {
public:
    static boost::intrusive_ptr<RecordingOutput> Create() { return new RecordingOutput; }

    void Write(const void* data, unsigned long long size) override
    {
        if (failWrite_ == static_cast<int>(writes.size()))
            throw std::runtime_error("write refused");
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        writes.emplace_back(bytes, bytes + size);
    }
    const Core::ioPath& GetPath() const override { return path_; }
    void Lock() override { ++locks; }
    bool TryLock() override { return ++locks, true; }
    void Unlock() override { ++unlocks; }

    // The next write with this index (0 for the first) throws std::runtime_error.
    void FailWrite(int index) { failWrite_ = index; }

    // Every byte written, in order.
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> all;
        for (const auto& write : writes)
            all.insert(all.end(), write.begin(), write.end());
        return all;
    }

    std::vector<std::vector<std::uint8_t>> writes;
    int locks = 0;
    int unlocks = 0;

private:
    RecordingOutput() = default;
    ~RecordingOutput() override = default;

    Core::ioPath path_;
    int failWrite_ = -1;
};

} // namespace Tolvek::Testing
