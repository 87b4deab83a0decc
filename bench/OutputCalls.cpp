/*
 * Writes a record as an 8-byte size followed by its payload, both under one lock of the output.
 */
#include "OutputCalls.h"

#include <cstdint>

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

} // namespace Bench
