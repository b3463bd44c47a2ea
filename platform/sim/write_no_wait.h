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
#include <climits>
#include <fcntl.h>
#include <poll.h>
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

/* One step of writing a line: waits, in poll alone, until fd has room, wake
 * (when >= 0) is readable or timeoutMs has passed (-1: no bound), then
 * writes at most PIPE_BUF bytes, which a pipe takes whole, without blocking.
 * Returns the bytes written; 0 when none were (the time passed, wake is
 * readable, a signal came, or room was said but not taken: a terminal short
 * of room for a line ending says POLLOUT at once, so the step then waits one
 * slice on wake instead of turning round); -1 when the output is closed or
 * failing. The caller loops, checking its own reasons to stop. */
inline ssize_t SIM_writeWhenRoom(int fd, const char* p, size_t len, int wake, int timeoutMs)
{
    pollfd w[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int ready = poll(w, 2, timeoutMs);
    if ((ready < 0 && errno != EINTR) || (w[0].revents & POLLNVAL) != 0)
        return -1;
    if (ready <= 0 || w[0].revents == 0)
        return 0;
    const ssize_t n = SIM_writeNoWait(fd, p, len < PIPE_BUF ? len : PIPE_BUF);
    if (n < 0 && errno == EAGAIN) {
        pollfd slice{wake, POLLIN, 0};
        (void)poll(&slice, 1, timeoutMs < 0 || timeoutMs > 10 ? 10 : timeoutMs);
        return 0;
    }
    if (n < 0 && errno == EINTR)
        return 0;
    return n > 0 ? n : -1;
}

#endif
