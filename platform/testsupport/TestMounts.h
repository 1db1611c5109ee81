#pragma once
// Mounts a test makes where the machine lets it (root, and /dev/fuse for the FUSE ones): a bind
// mount, a FAT image through fusefat, and a pass-through FUSE file system of the tests' own whose
// every call can be made to fail, or whose driver can be killed ("Transport endpoint is not
// connected"). Each is unmounted when its object goes, before the folders it lies in are removed:
// declare it after them. Unavailable() tells why such a mount cannot be made here (a test skips
// with it).

#include <string>

namespace platform::testsupport {

// Why no mount of the kind can be made on this machine; empty when one can.
std::string BindMountsUnavailable();
std::string FuseMountsUnavailable();  // fusefat and the pass-through alike

class TTestMount {
public:
    // Folder From seen again at folder At.
    static TTestMount Bind(const std::string& from, const std::string& at);
    // A FAT image file seen at At through fusefat, written to.
    static TTestMount FatImage(const std::string& image, const std::string& at);
    // Folder From seen at At through a FUSE pass-through: another device, other file numbers,
    // the kernel's caches of names and attributes kept for a second as usual.
    static TTestMount PassThrough(const std::string& from, const std::string& at);

    TTestMount(TTestMount&& other) noexcept;
    TTestMount& operator=(TTestMount&&) = delete;
    TTestMount(const TTestMount&) = delete;
    ~TTestMount();

    bool Mounted() const { return FMounted; }
    const std::string& Why() const { return FWhy; }  // why it is not mounted
    const std::string& At() const { return FAt; }

    // The pass-through's every call fails with Errno from now on (0: answers again); but the
    // look at a file's attributes, where AttributesAnswer (a folder that cannot be listed or read).
    void FailWith(int Errno, bool AttributesAnswer = false);
    // The pass-through's driver dies: every call on the mount fails with ENOTCONN until unmounted.
    void KillDriver();
    // Unmounts now (the mount point is an empty folder again).
    void Unmount();

private:
    TTestMount() = default;
    std::string FAt, FWhy;
    bool FMounted = false;
    int FDriver = -1;                // the pass-through's driver process
    volatile int* FFault = nullptr;  // shared with the driver: the errno, and whether attributes answer
};

}  // namespace platform::testsupport
