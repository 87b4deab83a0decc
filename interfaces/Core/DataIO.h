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
    explicit ioPath(std::string path);
    ~ioPath();

    const std::string& GetString() const noexcept { return path_; }
    bool IsEmpty() const noexcept { return path_.empty(); }

private:
    std::string path_;
};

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

class IDataInput : public virtual IByteDataInput, public virtual IRefCountable, public virtual ILockable {
public:
    virtual const ioPath& GetPath() const = 0;
    virtual unsigned long long GetSize() const = 0;
    virtual unsigned long long GetPosition() const = 0;
    // Moves the read position; a position beyond the end raises IOException with TagSeek.
    virtual void SetPosition(unsigned long long position) = 0;

protected:
    IDataInput();
    ~IDataInput() override;
};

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
    virtual const ioPath& GetPath() const = 0;

protected:
    IDataOutput();
    ~IDataOutput() override;
};

} // namespace Tolvek::Core
