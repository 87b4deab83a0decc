// Constructors and destructors of the media interfaces: defining them here gives each
// interface's vtable and type information one home, in this library.

#include "Media/IBlob.h"
#include "Media/IData.h"
#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Media/IDataVideo.h"
#include "Media/IFactoryData.h"
#include "Media/PlaneTemplate.h"

namespace Tolvek {

ISerializable::ISerializable() = default;
ISerializable::~ISerializable() = default;

IBlob::IBlob() = default;
IBlob::~IBlob() = default;

namespace Proc {

IData::IData() = default;
IData::~IData() = default;

IDataMedia::IDataMedia() = default;
IDataMedia::~IDataMedia() = default;

IDataVideo::IDataVideo() = default;
IDataVideo::~IDataVideo() = default;

IDataAudio::IDataAudio() = default;
IDataAudio::~IDataAudio() = default;

IDataPacket::IDataPacket() = default;
IDataPacket::~IDataPacket() = default;

IFactoryData::IFactoryData() = default;
// Protected in the header, as is that of IFactoryDataBlob, so code holding only the interface
// pointer cannot delete the factory and has to give up its reference instead.
IFactoryData::~IFactoryData() = default;

IFactoryDataVideo::IFactoryDataVideo() = default;
IFactoryDataVideo::~IFactoryDataVideo() = default;

IFactoryDataBlob::IFactoryDataBlob() = default;
IFactoryDataBlob::~IFactoryDataBlob() = default;

namespace Details {

template <int Constness>
PlaneTemplate<Constness>::PlaneTemplate()
    : data(nullptr)
    , stride(0)
    , width(0)
    , height(0)
    , size(0)
    , flag(false)
{
}

// Stores the values as given and checks none of them, so the caller must make sure that the stride
// and height stay within the memory behind the pointer.
template <int Constness>
PlaneTemplate<Constness>::PlaneTemplate(
    Pointer data_, std::int64_t stride_, std::uint64_t width_, std::uint64_t height_, std::uint64_t size_, bool flag_)
    : data(data_)
    , stride(stride_)
    , width(width_)
    , height(height_)
    , size(size_)
    , flag(flag_)
{
}

// The header declares both instantiations extern, so other sources take the constructors from here
// and would not link without these lines. They must stay below the member definitions, since only
// members already defined are instantiated.
template struct PlaneTemplate<0>;
template struct PlaneTemplate<1>;

} // namespace Details
} // namespace Proc
} // namespace Tolvek
