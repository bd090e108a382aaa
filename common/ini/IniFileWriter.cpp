#include "common/ini/IniFileWriter.h"

#include "common/ini/IniFileFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string IniFileWriter::render(const std::vector<std::string>& lines, bool scrambled)
{
    size_t bodyLength = 0;
    for (const std::string& line : lines)
        bodyLength += line.size() + 1;
    const size_t paddedLength = IniFileFormat::roundUpPastBlock(bodyLength);

    std::string bytes;
    bytes.reserve(IniFileFormat::kHeaderSize + paddedLength);
    bytes.append(IniFileFormat::kHeaderSize - 1,
                 scrambled ? IniFileFormat::kScrambledFiller : IniFileFormat::kPlainFiller);
    bytes.push_back('\n');
    for (const std::string& line : lines) {
        bytes.append(line);
        bytes.push_back('\n');
    }
    bytes.append(paddedLength - bodyLength, IniFileFormat::kPadding);

    if (scrambled) {
        IniFileFormat::applyKeystream(reinterpret_cast<unsigned char*>(&bytes[IniFileFormat::kHeaderSize]),
                                      paddedLength);
    }
    return bytes;
}

namespace {

std::string describe(const char* what, const std::string& path, int err)
{
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a save to path lands in: path itself, or the end of the chain of symbolic links
// that starts there. Each link is followed only where the kernel's protected-symlinks rule would
// follow it: the link belongs to the saving user, or its folder is not both world-writable and
// sticky, or the link belongs to the folder's owner. A link planted by a stranger in a shared
// folder is not followed: false, and error tells why.
bool resolveTarget(const std::string& path, std::string& target, std::string& error)
{
    constexpr int kMaxLinks = 40;  // the kernel's limit
    target = path;
    for (int links = 0;; ++links) {
        struct stat link;
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        if (links == kMaxLinks) {
            error = describe("cannot follow", path, ELOOP);
            return false;
        }
        const std::string folder = folderOf(target);
        struct stat dir;
        if (stat(folder.c_str(), &dir) != 0) {
            error = describe("cannot look at", folder, errno);
            return false;
        }
        const bool sharedFolder = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
        if (sharedFolder && link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
            error = "not following " + target + ": a symbolic link of another user in a shared folder";
            return false;
        }
        char text[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), text, sizeof text);
        if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
            error = describe("cannot read the link", target, length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string next(text, static_cast<size_t>(length));
        target = !next.empty() && next.front() == '/' ? next : folder + "/" + next;
    }
}

// Writes size bytes at offset; done counts the bytes that went out, also when it fails (errno tells why).
bool writeAllAt(int fd, const char* data, size_t size, off_t offset, size_t& done)
{
    done = 0;
    while (done < size) {
        const ssize_t written = pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool writeAllAt(int fd, const char* data, size_t size, off_t offset)
{
    size_t done;
    return writeAllAt(fd, data, size, offset, done);
}

bool readAll(int fd, std::string& bytes, size_t size)
{
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, &bytes[done], size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Makes the finished rename durable; a folder that cannot be synced is no failure of the save.
void syncFolderOf(const std::string& path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Gives the new file fd the owner and group of the file it replaces. False when that is not
// permitted (only root may give a file away, and a user only to a group of their own).
bool takeOwnerOf(int fd, const struct stat& old)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Rewrites the existing file target itself, for where no new file can take its place: its owner,
// mode, links and inode stay. The old content is overwritten only once the file has room for the
// new one (the part past the old end is written first), and on a failure what was overwritten is
// put back where the old content could be read.
bool writeInPlace(const std::string& target, const std::string& bytes, std::string& error)
{
    bool readable = true;
    int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0) {
        error = describe("cannot write", target, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot replace " + target + ": not a regular file";
        return false;
    }
    const size_t oldSize = static_cast<size_t>(st.st_size);
    const off_t oldEnd = st.st_size;
    std::string old;
    readable = readable && readAll(fd, old, oldSize);

    // Puts the first overwritten bytes of the old content back and the old length.
    auto fail = [&](const char* what, size_t overwritten) {
        const int err = errno;
        const bool restored = (overwritten == 0 || (readable && writeAllAt(fd, old.data(), overwritten, 0))) &&
                              ftruncate(fd, oldEnd) == 0 && fsync(fd) == 0;
        close(fd);
        error = describe(what, target, err) +
                (restored ? "; the file is left as it was"
                          : "; the old content could not be put back, the file may be incomplete");
        return false;
    };

    if (bytes.size() > oldSize && !writeAllAt(fd, bytes.data() + oldSize, bytes.size() - oldSize, oldEnd))
        return fail("cannot write", 0);
    const size_t head = std::min(bytes.size(), oldSize);
    size_t done = 0;
    if (!writeAllAt(fd, bytes.data(), head, 0, done))
        return fail("cannot write", done);
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return fail("cannot shorten", head);
    if (fsync(fd) != 0) {
        error = describe("cannot flush", target, errno) + "; the new settings may not have reached the disk";
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        error = describe("cannot close", target, errno);
        return false;
    }
    return true;
}

}  // namespace

bool IniFileWriter::replaceFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string target;
    if (!resolveTarget(path, target, error))
        return false;

    mode_t mode = 0666;  // a new file gets what fopen would give it (the umask applies)
    struct stat st;
    const bool existing = stat(target.c_str(), &st) == 0;
    if (existing) {
        if (!S_ISREG(st.st_mode)) {
            error = "cannot replace " + target + ": not a regular file";
            return false;
        }
        if (access(target.c_str(), W_OK) != 0) {
            error = describe("cannot write", target, errno);
            return false;
        }
        mode = st.st_mode & 07777;
    }

    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (existing)  // the folder takes no new file, but the file itself may be written
            return writeInPlace(target, bytes, error);
        error = describe("cannot create", temporary, errno);
        return false;
    }
    if (existing && !takeOwnerOf(fd, st)) {
        // A new file would change the owner: rewrite the old one instead.
        close(fd);
        unlink(temporary.c_str());
        return writeInPlace(target, bytes, error);
    }

    auto fail = [&](const char* what, const std::string& file) {
        error = describe(what, file, errno);
        if (fd >= 0)
            close(fd);
        unlink(temporary.c_str());
        return false;
    };
    // After the owner: a change of owner clears the set-id bits.
    if (existing && fchmod(fd, mode) != 0)
        return fail("cannot set the mode of", temporary);
    if (!writeAllAt(fd, bytes.data(), bytes.size(), 0))
        return fail("cannot write", temporary);
    if (fsync(fd) != 0)
        return fail("cannot flush", temporary);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0)
        return fail("cannot close", temporary);
    if (rename(temporary.c_str(), target.c_str()) != 0)
        return fail("cannot rename over", target);
    syncFolderOf(target);
    return true;
}
