#include "support/scratch_disk.hpp"

#include "support/process.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace test_support {

namespace {

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

std::string make_ext4_image(const std::filesystem::path& image, off_t bytes) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed("image");
    const bool sized = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    if (!sized) return failed("image size");
    for (const char* mkfs : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
        if (::access(mkfs, X_OK) != 0) continue;
        const RunResult made = run_program(mkfs, {"-q", "-F", "-b", "1024", "-m", "0", image.string()});
        return made.exit_status == 0 ? "" : "mkfs.ext4: " + made.err;
    }
    return "mkfs.ext4 not found (e2fsprogs)";
}

// A free loop device bound to the image, left open in `loop_fd`: the device lets go of the image
// at its last close, so the caller closes it once mounted. Several tests may ask at once, so a
// device taken between the two calls is asked for again.
std::string attach_loop_device(const std::filesystem::path& image, std::string& device, int& loop_fd) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return failed("/dev/loop-control");
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::string outcome = backing < 0 ? failed("image") : "no free loop device";
    for (int attempt = 0; backing >= 0 && attempt < 20; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            outcome = failed("LOOP_CTL_GET_FREE");
            break;
        }
        device = "/dev/loop" + std::to_string(number);
        const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            outcome = failed(device);
            break;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            loop_fd = loop;
            outcome = "";
            break;
        }
        const int error_number = errno;
        ::close(loop);
        errno = error_number;
        outcome = failed("LOOP_CONFIGURE");
        if (error_number != EBUSY) break;
    }
    if (backing >= 0) ::close(backing);
    ::close(control);
    return outcome;
}

}  // namespace

std::string mount_ext4(const std::filesystem::path& image, const std::filesystem::path& dir, off_t bytes) {
    if (std::string made = make_ext4_image(image, bytes); !made.empty()) return made;
    std::string device;
    int loop_fd = -1;
    if (std::string attached = attach_loop_device(image, device, loop_fd); !attached.empty()) return attached;
    const std::string mounted = ::mount(device.c_str(), dir.c_str(), "ext4", 0, nullptr) == 0 ? "" : failed("mount ext4");
    // From here the mount is the device's only user: it is let go when the mount ends.
    ::close(loop_fd);
    return mounted;
}

std::string make_append_only(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(dir.string());
    int flags = 0;
    bool made = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_APPEND_FL;
    made = made && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const std::string outcome = made ? "" : failed("append-only flag");
    ::close(fd);
    return outcome;
}

std::string fill_disk(const std::filesystem::path& dir, off_t free_bytes) {
    const std::filesystem::path filler = dir / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed("filler");
    static constexpr std::array<char, 1024> block{};
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    struct stat info {};
    // Blocks freed by a truncation become free for use once the journal has committed it.
    const bool filled = errno == ENOSPC && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0 &&
                        ::ftruncate(fd, info.st_size - free_bytes) == 0 && ::syncfs(fd) == 0;
    const std::string outcome = filled ? "" : failed("filling the disk");
    ::close(fd);
    return outcome;
}

}  // namespace test_support
