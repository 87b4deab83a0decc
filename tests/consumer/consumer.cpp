// Uses the installed library through its public headers only; exits 0 when every check holds.

#include "Proc/MediaTypes/BlobFF.h"

#include <cstdio>
#include <cstring>

int main()
{
    const unsigned char bytes[] = {'t', 'o', 'l', 'v', 'e', 'k'};
    boost::intrusive_ptr<Tolvek::IBlob> blob = Tolvek::Proc::BlobFF::Create(bytes, sizeof bytes);
    const bool ok = blob && blob->GetSize() == sizeof bytes && std::memcmp(blob->GetData(), bytes, sizeof bytes) == 0
        && blob->GetRefCount() == 1;
    std::printf("consumer: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
