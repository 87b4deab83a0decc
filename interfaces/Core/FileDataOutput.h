#pragma once

#include "Core/DataIO.h"

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Tolvek::Core {

// A byte output into a file. Writes are buffered: they reach the file on Flush, which raises
// IOException when they cannot, or when the last reference is released, where a failure goes
// unreported. Each Write takes the output's lock itself (the lock is recursive, so a writer that
// holds it across several writes may call Write freely).
class FileDataOutput : public IDataOutput {
public:
    // Opens `path` for writing, creating the file or emptying an existing one; GetPath gives it
    // back. Raises IOException, with the path and the system's reason in its TagDescription,
    // when the file cannot be opened, and std::invalid_argument, opening nothing, when `path`
    // holds a NUL byte.
    static boost::intrusive_ptr<FileDataOutput> Create(const std::string& path);

protected:
    FileDataOutput();
    ~FileDataOutput() override;
};

} // namespace Tolvek::Core
