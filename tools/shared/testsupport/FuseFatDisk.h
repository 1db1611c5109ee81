#pragma once
// Test help for runs onto a real FAT disk: an image made by mkfs.fat and mounted through the FUSE
// FAT driver for the lifetime of the object, unmounted afterwards. Where FUSE, the driver or the
// right to mount is missing, Mounted() is false and the test skips.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tools::testsupport {

class TFuseFatDisk {
public:
    // An image of SizeMiB MiB with the label (none when empty) and the serial number (eight
    // hexadecimal digits) given, in Folder (which must outlive the object), mounted at Folder/mnt.
    TFuseFatDisk(const std::string& Folder, int SizeMiB, const std::string& Label, const std::string& Serial)
        : FImage(Folder + "/fat.img"), FMount(Folder + "/mnt") {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
            std::system("command -v fusefat >/dev/null 2>&1 && command -v mkfs.fat >/dev/null 2>&1") != 0)
            return;
        const std::string Make = "mkdir -p '" + FMount + "' && truncate -s " + std::to_string(SizeMiB) +
                                 "M '" + FImage + "' && mkfs.fat -n '" + Label + "' -i " + Serial + " '" +
                                 FImage + "' >/dev/null 2>&1";
        if (std::system(Make.c_str()) != 0) return;
        FMounted =
            std::system(
                ("timeout 20 fusefat -o rw+ '" + FImage + "' '" + FMount + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~TFuseFatDisk() {
        if (FMounted && std::system(("fusermount -u '" + FMount + "' >/dev/null 2>&1").c_str()) != 0)
            (void)std::system(("umount -l '" + FMount + "' >/dev/null 2>&1").c_str());
    }
    TFuseFatDisk(const TFuseFatDisk&) = delete;
    TFuseFatDisk& operator=(const TFuseFatDisk&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Image() const { return FImage; }
    const std::string& Mount() const { return FMount; }

private:
    std::string FImage, FMount;
    bool FMounted = false;
};

}  // namespace tools::testsupport
