#pragma once
// Byte inputs and outputs of the core services.

#include "Core/Lock.h"
#include "Core/RefCount.h"

#include <string>

namespace Tolvek::Core {

// Path of an input or output; empty for data that lives in memory.
class ioPath {
public:
    ioPath();
    // The path `path`, as given.
    explicit ioPath(std::string path);
    ~ioPath();

    // The path as text; empty for data in memory.
    const std::string& GetString() const noexcept { return path_; }
    // True for data in memory, which has no path.
    bool IsEmpty() const noexcept { return path_.empty(); }

private:
    std::string path_;
};

// A source of bytes read one after the other.
class IByteDataInput : public virtual IRefCountable {
public:
    // Copies up to `size` bytes to `data` and returns the count copied; fewer than asked means
    // the end was reached. `data` must hold `size` bytes.
    virtual unsigned long long Read(void* data, unsigned long long size) = 0;
    // Tells the input that about `size` bytes will be read soon; inputs over memory ignore it.
    virtual void ReadAhead(unsigned long long size);

protected:
    IByteDataInput();
    ~IByteDataInput() override;
};

// A byte input of known size with a read position that callers may move. Readers that share it
// between threads hold its lock (ILockable) across a move and the reads that follow.
class IDataInput : public virtual IByteDataInput, public virtual IRefCountable, public virtual ILockable {
public:
    // Where the bytes come from; an empty path for bytes in memory.
    virtual const ioPath& GetPath() const = 0;
    // The number of bytes in all.
    virtual unsigned long long GetSize() const = 0;
    // The offset of the next byte Read gives, from 0 to GetSize().
    virtual unsigned long long GetPosition() const = 0;
    // Moves the read position; a position beyond the end raises IOException with TagSeek.
    virtual void SetPosition(unsigned long long position) = 0;

protected:
    IDataInput();
    ~IDataInput() override;
};

// A destination of bytes written one after the other.
class IByteDataOutput : public virtual IRefCountable {
public:
    // Appends `size` bytes from `data`; raises IOException when they cannot be written.
    virtual void Write(const void* data, unsigned long long size) = 0;
    // Pushes buffered bytes to their destination; outputs without a buffer do nothing.
    virtual void Flush();

protected:
    IByteDataOutput();
    ~IByteDataOutput() override;
};

// A byte output that writers share under its lock: a writer that must keep several writes
// together (a size and the bytes it counts) holds Lock() across them.
class IDataOutput : public virtual IRefCountable, public virtual IByteDataOutput, public virtual ILockable {
public:
    // Where the bytes go; an empty path for bytes kept in memory.
    virtual const ioPath& GetPath() const = 0;

protected:
    IDataOutput();
    ~IDataOutput() override;
};

} // namespace Tolvek::Core
