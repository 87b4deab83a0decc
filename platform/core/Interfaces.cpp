// Constructors and destructors of the core services' interfaces: defining them here gives each
// interface's vtable and type information one home, in this library.

#include "Core/DataIO.h"
#include "Core/Lock.h"
#include "Core/RefCount.h"

#include <utility>

namespace Tolvek {

IRefCountable::IRefCountable() = default;
IRefCountable::~IRefCountable() = default;

ILockable::ILockable() = default;
ILockable::~ILockable() = default;

namespace Core {

ioPath::ioPath() = default;
ioPath::ioPath(std::string path)
    : path_(std::move(path))
{
}
ioPath::~ioPath() = default;

IByteDataInput::IByteDataInput() = default;
IByteDataInput::~IByteDataInput() = default;
void IByteDataInput::ReadAhead(unsigned long long) {}

IDataInput::IDataInput() = default;
IDataInput::~IDataInput() = default;

IByteDataOutput::IByteDataOutput() = default;
IByteDataOutput::~IByteDataOutput() = default;
void IByteDataOutput::Flush() {}

IDataOutput::IDataOutput() = default;
IDataOutput::~IDataOutput() = default;

} // namespace Core
} // namespace Tolvek
