#include "Core/FileDataOutput.h"

#include "OutputImpl.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace Tolvek::Core {

FileDataOutput::FileDataOutput() = default;
FileDataOutput::~FileDataOutput() = default;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Raises IOException naming the file and the system's reason, the errno that the failed call left.
[[noreturn]] void RaiseFailure(const char* what, const std::string& path)
{
    const int error = errno;
    TOLVEK_CORE_RAISE(IOException() << TagDescription(
                          std::string(what) + " '" + path + "': " + std::generic_category().message(error)));
}

class File final : public OutputImpl<FileDataOutput> {
public:
    explicit File(const std::string& path)
        : path_(path)
        , file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_)
            RaiseFailure("Unable to open for writing", path);
    }

    void Write(const void* data, unsigned long long size) override
    {
        Guard guard(*this);
        if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size)
            RaiseFailure("Unable to write to", path_.GetString());
    }

    void Flush() override
    {
        Guard guard(*this);
        if (std::fflush(file_.get()) != 0)
            RaiseFailure("Unable to write to", path_.GetString());
    }

    const ioPath& GetPath() const override { return path_; }

private:
    const ioPath path_;
    const std::unique_ptr<std::FILE, CloseFile> file_;
};

} // namespace

boost::intrusive_ptr<FileDataOutput> FileDataOutput::Create(const std::string& path) { return new File(path); }

} // namespace Tolvek::Core
