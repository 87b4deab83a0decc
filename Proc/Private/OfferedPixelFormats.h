#pragma once
// Private to the library: the one list of formats that every video frame factory offers.

#include "Conf/PixFmt.h"

#include <vector>

namespace Tolvek::Proc {

// The 32 formats the library's factories offer, in order of preference: built when the library
// loads and valid until it unloads.
const std::vector<PixFmt>& OfferedPixelFormats();

} // namespace Tolvek::Proc
