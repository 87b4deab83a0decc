#pragma once

#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/Export.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// A new factory that makes every blob as a BlobFF, for code that knows only IFactoryDataBlob.
// Factories hold no state, so any one serves any thread; the blobs they make do not refer to
// them and outlive them.
TOLVEK_EXPORT boost::intrusive_ptr<IFactoryDataBlob> CreateFactoryDataBlobFF();

} // namespace Tolvek::Proc
