// Windows only: the calling thread in a single-threaded COM apartment, as
// the shell's ShellExecute(Ex) needs (its handlers may be COM objects), with
// OLE1 DDE off. Held for the scope; a thread that already has an apartment
// keeps it. The body builds into kx_support, whose open_link needs it.
#pragma once

namespace support {

class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool joined_ = false;  // this object's CoInitializeEx succeeded and is undone
};

}  // namespace support
