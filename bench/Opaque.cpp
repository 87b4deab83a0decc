/*
 * Writes a size-prefixed record through an output interface, and reads bytes through a cursor that
 * the caller keeps between calls.
 */
#include "Opaque.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Bench {

void WriteRecordThroughInterface(
    boost::intrusive_ptr<Tolvek::Core::IDataOutput> output, const unsigned char* data, unsigned long long size)
{
    const std::uint64_t sizeField = size;
    output->Lock();
    output->Write(&sizeField, sizeof sizeField);
    output->Write(data, size);
    output->Unlock();
}

std::size_t ReadThroughCall(ByteCursor& cursor, void* target, std::size_t size)
{
    // Requires position <= size, as the unsigned difference would wrap; at the end, count is 0.
    const std::size_t count = std::min(size, cursor.size - cursor.position);
    std::memcpy(target, cursor.data + cursor.position, count);
    cursor.position += count;
    return count;
}

} // namespace Bench
