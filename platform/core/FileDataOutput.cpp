#include "Core/FileDataOutput.h"

#include "OutputImpl.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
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

// The C library ends a path at its first NUL byte: such a path would open another file than the
// one GetPath names. Refused in the standard form, message, line feed and call stack.
const std::string& CheckedPath(const std::string& path)
{
    const std::size_t nul = path.find('\0');
    if (nul != std::string::npos)
        boost::throw_exception(
            std::invalid_argument("Unable to open for writing '" + path.substr(0, nul)
                + "': the path holds a NUL byte at offset " + std::to_string(nul) + '\n' + GetCallStack()),
            ::boost::source_location(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION));
    return path;
}

class File final : public OutputImpl<FileDataOutput> {
public:
    explicit File(const std::string& path)
        : path_(CheckedPath(path))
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
