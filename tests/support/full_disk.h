/* A data directory on a full file system, for tests where writes must fail as
 * on a full disk: a small tmpfs mounted over the directory and filled up. The
 * mount lives in a mount namespace of the test process's own (as root; as a
 * user, in a user namespace of its own too), which the programs it starts
 * share, so nothing changes for the rest of the machine. */
#ifndef FULL_DISK_H
#define FULL_DISK_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fulldisk {

inline bool writeText(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

/* Once per process: a mount namespace of its own whose mounts stay private. */
inline bool ownNamespace(std::string& why)
{
    static int done = 0; /* 1 ok, -1 failed */
    static std::string reason;
    if (done == 0) {
        done = -1;
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (uid == 0) {
            if (unshare(CLONE_NEWNS) != 0)
                reason = std::string("unshare of the mount namespace: ") + std::strerror(errno);
        } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            reason = std::string("unshare of a user namespace: ") + std::strerror(errno);
        } else if (!writeText("/proc/self/setgroups", "deny") ||
                   !writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                   !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            reason = "cannot map the user in its namespace";
        }
        if (reason.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            reason = std::string("private mounts: ") + std::strerror(errno);
        if (reason.empty())
            done = 1;
    }
    why = reason;
    return done == 1;
}

/* A tmpfs of 256 KiB over dir (empty while mounted), unmounted at the end of scope. */
class Mount {
public:
    explicit Mount(const std::string& dir) : dir_(dir)
    {
        if (!ownNamespace(why_))
            return;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            why_ = "mount of a tmpfs: " + std::string(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~Mount()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    /* Takes every byte left with a file of its own: then writes fail with ENOSPC. */
    bool fill() const
    {
        int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        std::vector<char> block(4096, 'x');
        bool full = false;
        while (!full) {
            ssize_t n = write(fd, block.data(), block.size());
            if (n < 0)
                full = errno == ENOSPC;
            if (n <= 0)
                break;
        }
        /* Single bytes for what a block no longer fits into. */
        while (full && write(fd, "x", 1) == 1) {
        }
        close(fd);
        return full;
    }

private:
    std::string dir_;
    std::string why_;
    bool        mounted_ = false;
};

} // namespace fulldisk

#endif
