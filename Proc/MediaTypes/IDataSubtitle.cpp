/*
 * Defining the destructor here makes this unit emit the class's vtable.
 */
#include "Proc/MediaTypes/IDataSubtitle.h"

namespace Tolvek::Proc {

IDataSubtitle::IDataSubtitle() = default;
IDataSubtitle::~IDataSubtitle() = default;

} // namespace Tolvek::Proc
