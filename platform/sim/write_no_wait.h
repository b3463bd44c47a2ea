/* A write to an output that never blocks, whoever else shares the output
 * (host only, header only: the programs and the launcher both use it).
 *
 * poll() saying POLLOUT does not promise that a blocking write of a line
 * returns: a terminal with a few hundred bytes of room takes part of it and
 * then waits in the kernel. So the write goes through a non-blocking open
 * file description of the process's own, made anew for each write: setting
 * O_NONBLOCK on the description the process was given would change it for
 * the shell and every other program that shares it. */
#ifndef SIM_WRITE_NO_WAIT_H
#define SIM_WRITE_NO_WAIT_H

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* As write(2), but -1 with EAGAIN where a write would block: poll fd for
 * POLLOUT and try again. A pipe with no reader is EPIPE. */
inline ssize_t SIM_writeNoWait(int fd, const void* buf, size_t len)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0)
        return -1;
    /* A file's write never waits for a reader. */
    if (S_ISREG(sb.st_mode) || S_ISBLK(sb.st_mode))
        return ::write(fd, buf, len);
    if (S_ISSOCK(sb.st_mode))
        return ::send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0 && errno == ENXIO) {
        errno = EPIPE; /* a pipe nobody reads any more */
        return -1;
    }
    ssize_t n;
    int     err;
    if (own >= 0) {
        n = ::write(own, buf, len);
        err = errno;
        ::close(own);
    } else {
        /* Not reopenable (no /proc, another user's terminal): the shared
         * description, non-blocking for this one write only. */
        const int fl = fcntl(fd, F_GETFL);
        if (fl < 0)
            return -1;
        if ((fl & O_NONBLOCK) == 0)
            (void)fcntl(fd, F_SETFL, fl | O_NONBLOCK);
        n = ::write(fd, buf, len);
        err = errno;
        if ((fl & O_NONBLOCK) == 0)
            (void)fcntl(fd, F_SETFL, fl);
    }
    errno = err;
    return n;
}

#endif
