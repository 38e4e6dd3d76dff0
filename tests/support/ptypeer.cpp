// A device for the Windows link tests under wine: a pseudo-terminal behind a symbolic
// link (which wine maps to a COM port) that echoes every byte, and hangs up when it
// reads "HANGUP\r", as an unplugged adapter does; then it offers a new terminal behind
// the same link.
//   ptypeer LINK     runs until killed
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void die(const char *what)
{
    std::fprintf(stderr, "ptypeer: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Opens a raw terminal and points link at it; returns the master side. Its own slave
// side is kept open, so that a client's close is no hang-up.
int offer(const std::string &link, int &slave)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        die("posix_openpt");
    const char *name = ::ptsname(master);
    slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
        die("open slave");
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const std::string tmp = link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0)
        die("symlink");
    return master;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ptypeer LINK\n");
        return 2;
    }
    const std::string link = argv[1];
    const std::string hangUp = "HANGUP\r";
    int slave = -1;
    int master = offer(link, slave);
    std::printf("%s\n", link.c_str());
    std::fflush(stdout);
    std::string tail;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Every client closed while our slave side stays open: not expected, but
            // nothing to do but wait.
            ::usleep(10000);
            continue;
        }
        tail.append(buf, size_t(n));
        if (tail.find(hangUp) != std::string::npos) {
            ::close(slave);
            ::close(master);
            ::usleep(300000); // the client notices the hang-up before the new terminal
            master = offer(link, slave);
            tail.clear();
            continue;
        }
        if (tail.size() > hangUp.size())
            tail.erase(0, tail.size() - hangUp.size());
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(master, buf + done, size_t(n - done));
            if (w < 0 && errno != EINTR && errno != EAGAIN)
                die("write");
            if (w > 0)
                done += w;
        }
    }
}
