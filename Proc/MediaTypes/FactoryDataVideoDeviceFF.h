#pragma once

#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/Export.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavutil/buffer.h>
}

namespace Tolvek::Proc {

// A new video frame factory whose frames are surfaces of `hwFramesContext`, an FFmpeg hardware
// frames context of any device (av_hwframe_ctx_init done), holding its one reference. For code
// that knows only IFactoryDataVideo and runs on a device: its frames are DataVideoFF surfaces
// from the context's pool (DataVideoFF::Create with the context), their pixels on the device,
// moved to system memory and back with TransferToSystemMemory and TransferToDevice.
//
// The factory holds a reference of its own to the context, so the caller may drop its own; its
// frames hold theirs and outlive the factory. It offers one format, the context's hardware format
// (AV_PIX_FMT_VULKAN, AV_PIX_FMT_VAAPI, ...), and CreateDataVideo makes frames of it up to the
// context's size. Several threads may use one factory at once (the pool locks itself).
//
// Raises std::invalid_argument for a null context, std::bad_alloc when the reference or the
// factory cannot be allocated. CreateDataVideo raises std::invalid_argument, naming both, for
// another format than the context's and for a picture wider or taller than its surfaces, and
// std::bad_alloc (plain) for an empty picture (as in system memory), when the pool has no surface
// to give or memory runs out.
TOLVEK_EXPORT boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoDeviceFF(AVBufferRef* hwFramesContext);

} // namespace Tolvek::Proc
