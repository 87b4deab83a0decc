#pragma once

#include "Media/IFactoryData.h"
#include "Proc/MediaTypes/Export.h"

#include <boost/intrusive_ptr.hpp>

namespace Tolvek::Proc {

// A new video frame factory that reuses pixel buffers, holding its one reference. For a pipeline
// that makes a frame of the same format and size for every picture: a 4K frame from new memory
// pays for the allocator handing 12 MB back to the system and faulting it in again each time.
//
// Its frames are ordinary DataVideoFF frames laid out exactly as CreateFactoryDataVideoFF's (the
// same allocated size, line strides and plane offsets in one buffer, buf[0]), and it offers the
// same list of formats. Their buffer comes from an FFmpeg buffer pool (AVBufferPool) kept for the
// format and visible size last asked for: when the last holder of a frame's buffer (the frame, its
// shared clones, any FFmpeg reference) releases it, it goes back to the pool and the next frame
// takes it instead of new memory. So the pixels of a new frame are not initialised: a reused
// buffer holds what its last holder wrote (a PAL8 palette is set to all 0 each time). A request
// of another format or size starts a new pool; the old one frees its idle buffers at once and
// every other buffer when it comes back. Frames outlive the factory. Several threads may use one
// factory at once.
//
// CreateDataVideo raises std::invalid_argument for a hardware format, std::bad_alloc (plain) when
// FFmpeg refuses the format or the size or cannot allocate a buffer, Core::MemoryException when
// the frame's AVFrame cannot be allocated, and Tolvek::Exception "Can't to ref a frame" when FFmpeg
// cannot reference the buffer (DataVideoFF::Create from an AVFrame); the factory then keeps the
// pool it had.
TOLVEK_EXPORT boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoPoolFF();

} // namespace Tolvek::Proc
