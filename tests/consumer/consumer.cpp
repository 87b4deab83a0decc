// Uses the installed library through its public headers only, as a user's program does: the
// video road (make, crop, own copy, pad) and a blob, beside a libavformat context of the
// program's own. Exits 0 when every check holds.

#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/DataVideoFF.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>

using namespace Tolvek;

int main()
{
    boost::intrusive_ptr<Proc::IDataVideo> frame
        = Proc::DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{64, 48, 1, 1}, static_cast<AVBufferRef*>(nullptr));
    frame->Subframe(8, 8, 32, 16);
    boost::intrusive_ptr<Proc::IDataVideo> own = frame->Clone(CloneMode::Writable);
    const unsigned char black[4] = {16, 128, 128, 0};
    own->PicturePad(2, 2, 0, 0, black);
    const bool videoOk = own->GetFrameInfo().width == 32 && own->GetPlaneConst(0).data[0] == 16;

    const unsigned char bytes[] = {'t', 'o', 'l', 'v', 'e', 'k'};
    boost::intrusive_ptr<IBlob> blob = Proc::BlobFF::Create(bytes, sizeof bytes);
    const bool blobOk
        = blob && blob->GetSize() == sizeof bytes && std::memcmp(blob->GetData(), bytes, sizeof bytes) == 0;

    AVFormatContext* context = avformat_alloc_context();
    const bool formatOk = context != nullptr;
    avformat_free_context(context);

    const bool ok = videoOk && blobOk && formatOk;
    std::printf("consumer: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
