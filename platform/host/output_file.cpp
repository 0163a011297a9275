// Output files written beside their name and put in place when complete.
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The temporary files in progress, for the signal handler: a fixed table,
// so that nothing is allocated or locked in the handler. A slot's name is
// written while its state is Free or Writing and read only when Ready.
enum SlotState : int { kFree = 0, kWriting = 1, kReady = 2 };

struct TempSlot {
    std::atomic<int> state{kFree};
    char path[kOutputPathMax];
};

constexpr int kSlots = 16;
TempSlot gSlots[kSlots];
std::atomic<unsigned> gCounter{0};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

int claimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (gSlots[i].state.compare_exchange_strong(expected, kWriting)) return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) gSlots[slot].state.store(kFree, std::memory_order_release);
}

bool copyPath(char* out, const char* in) {
    const std::size_t n = std::strlen(in);
    if (n >= kOutputPathMax) return false;
    std::memcpy(out, in, n + 1);
    return true;
}

// "DIR/" of a path, and where its last component starts.
std::size_t lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<std::size_t>(slash - path + 1) : 0;
}

// Creates DIR/.BASE.NNNNNNNN.tmp exclusively, registered in a slot before
// it exists so that a signal can never leave it behind.
// keepMode: the permissions of the file it replaces, or -1 for a new one.
bool createTemporary(OutputFile& file, const char* dir, std::size_t dirLength, const char* base, int keepMode,
                     int& error) {
    const int slot = claimSlot();
    if (slot < 0) {
        error = EMFILE;
        return false;
    }
    TempSlot& s = gSlots[slot];
    // a long name is cut: the temporary's own name must fit in a directory
    const int baseLength = static_cast<int>(std::min<std::size_t>(std::strlen(base), 200));
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned unique = (static_cast<unsigned>(getpid()) * 2654435761u) ^
                                (gCounter.fetch_add(1) * 40503u) ^ static_cast<unsigned>(now.tv_nsec);
        s.state.store(kWriting, std::memory_order_release);
        const int n = std::snprintf(s.path, sizeof s.path, "%.*s.%.*s.%08x.tmp", static_cast<int>(dirLength), dir,
                                    baseLength, base, unique);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof s.path) {
            releaseSlot(slot);
            error = ENAMETOOLONG;
            return false;
        }
        s.state.store(kReady, std::memory_order_release);
        const int fd = ::open(s.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            releaseSlot(slot);
            return false;
        }
        if (keepMode >= 0) ::fchmod(fd, static_cast<mode_t>(keepMode));
        file.stream = ::fdopen(fd, "wb");
        if (!file.stream) {
            error = errno;
            ::close(fd);
            ::unlink(s.path);
            releaseSlot(slot);
            return false;
        }
        std::memcpy(file.temp, s.path, sizeof file.temp);
        file.slot = slot;
        file.inPlace = false;
        return true;
    }
    releaseSlot(slot);
    error = EEXIST;
    return false;
}

// Flushes the stream to the disk; errno on failure.
// The error of writing out what the stream holds, 0 if none.
int flushError(std::FILE* stream) {
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream)) return errno != 0 ? errno : EIO;
    return 0;
}

int flushToDisk(std::FILE* stream) {
    if (const int error = flushError(stream)) return error;
    if (::fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

// Closes the stream: the failure so far, else the close's own.
int closeStream(std::FILE* stream, int failure) {
    errno = 0;
    if (std::fclose(stream) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    return failure;
}

// rename(2) that never replaces an existing name
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

void forget(OutputFile& file) {
    releaseSlot(file.slot);
    file.slot = -1;
    file.stream = nullptr;
    file.inPlace = false;
}

void onSignal(int sig) {
    const int saved = errno;
    removeTemporariesNow();
    errno = saved;
    // the handler was reset: the signal ends the program once this returns
    ::raise(sig);
}

}  // namespace

bool outputOpen(OutputFile& file, const char* path, int& error) {
    file = OutputFile{};
    if (!path || !*path) {
        error = ENOENT;
        return false;
    }
    char target[kOutputPathMax];
    if (!copyPath(target, path) || !copyPath(file.path, path)) {
        error = ENAMETOOLONG;
        return false;
    }
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // the file the link names is replaced; a link to nowhere is replaced itself
        char* resolved = ::realpath(path, nullptr);
        if (resolved) {
            const bool fits = copyPath(target, resolved);
            std::free(resolved);
            if (!fits) {
                error = ENAMETOOLONG;
                return false;
            }
        }
    }
    int keepMode = -1;
    if (::stat(target, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // a device or a pipe: written as it is
            const int fd = ::open(target, O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                error = errno;
                return false;
            }
            file.stream = ::fdopen(fd, "wb");
            if (!file.stream) {
                error = errno;
                ::close(fd);
                return false;
            }
            file.inPlace = true;
            copyPath(file.path, target);
            return true;
        }
        // a file that may not be written is not replaced either
        if (::access(target, W_OK) != 0) {
            error = errno;
            return false;
        }
        keepMode = static_cast<int>(st.st_mode & 0777);  // the permissions, never set-user-ID and the like
    } else if (errno != ENOENT) {
        error = errno;
        return false;
    }
    copyPath(file.path, target);
    const std::size_t split = lastComponent(target);
    if (target[split] == '\0') {
        error = EISDIR;
        return false;
    }
    return createTemporary(file, target, split, target + split, keepMode, error);
}

bool outputOpenIn(OutputFile& file, const char* dir, int& error) {
    file = OutputFile{};
    char prefix[kOutputPathMax];
    const bool hasDir = dir && *dir;
    const std::size_t length = hasDir ? std::strlen(dir) : 0;
    const char* separator = hasDir && dir[length - 1] != '/' ? "/" : "";
    const int n = std::snprintf(prefix, sizeof prefix, "%s%s", hasDir ? dir : "", separator);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof prefix) {
        error = ENAMETOOLONG;
        return false;
    }
    return createTemporary(file, prefix, static_cast<std::size_t>(n), "output", -1, error);
}

bool outputCommit(OutputFile& file, int& error) {
    if (!file.stream) {
        error = EBADF;
        return false;
    }
    if (file.inPlace) {
        const int failure = closeStream(file.stream, flushError(file.stream));
        forget(file);
        error = failure;
        return failure == 0;
    }
    int failure = closeStream(file.stream, flushToDisk(file.stream));
    file.stream = nullptr;
    if (failure == 0 && std::rename(file.temp, file.path) != 0) failure = errno;
    if (failure != 0) ::unlink(file.temp);
    forget(file);
    error = failure;
    return failure == 0;
}

bool outputFlush(OutputFile& file, int& error) {
    if (!file.stream) {
        error = EBADF;
        return false;
    }
    if (file.inPlace) {
        error = flushError(file.stream);
        return error == 0;
    }
    error = flushToDisk(file.stream);
    if (error != 0) outputDiscard(file);
    return error == 0;
}

bool outputCommitNew(OutputFile& file, const char* path, int& error) {
    return outputCommitAllNew(&file, &path, 1, error);
}

bool outputCommitAllNew(OutputFile* files, const char* const* paths, int count, int& error) {
    auto discardAll = [&] {
        for (int i = 0; i < count; ++i) outputDiscard(files[i]);
    };
    for (int i = 0; i < count; ++i) {
        if (!files[i].stream || files[i].inPlace) {
            discardAll();
            error = EBADF;
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (!outputFlush(files[i], error)) {
            discardAll();
            return false;
        }
    }
    // each name as a second link to its temporary file: a name that exists
    // is never replaced, and until the last one is made every link can be
    // taken back
    constexpr int kMost = 8;
    bool renamed[kMost] = {};
    if (count > kMost) {
        discardAll();
        error = EINVAL;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        bool done = ::link(files[i].temp, paths[i]) == 0;
        if (!done && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)) {
            // a file system without hard links: a rename that refuses to replace
            done = renameNoReplace(files[i].temp, paths[i]) == 0;
            renamed[i] = done;
        }
        if (!done) {
            const int failure = errno;
            for (int j = 0; j < i; ++j) {
                if (renamed[j])
                    renameNoReplace(paths[j], files[j].temp);
                else
                    ::unlink(paths[j]);
            }
            if (failure != EEXIST) discardAll();
            error = failure;
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        std::fclose(files[i].stream);
        if (!renamed[i]) ::unlink(files[i].temp);
        copyPath(files[i].path, paths[i]);
        forget(files[i]);
    }
    error = 0;
    return true;
}

void outputDiscard(OutputFile& file) {
    if (!file.stream) return;
    std::fclose(file.stream);
    if (!file.inPlace) ::unlink(file.temp);
    forget(file);
}

bool sameOutputFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    const bool haveA = ::stat(a, &sa) == 0, haveB = ::stat(b, &sb) == 0;
    if (haveA && haveB)
        return S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (haveA || haveB) return false;
    // neither exists: the same name in the same directory
    auto canonical = [](const char* path, char* out) {
        const std::size_t split = lastComponent(path);
        char dir[kOutputPathMax];
        if (split >= sizeof dir) return false;
        if (split == 0) {
            std::memcpy(dir, ".", 2);
        } else {
            std::memcpy(dir, path, split);
            dir[split] = '\0';
        }
        char* resolved = ::realpath(dir, nullptr);
        if (!resolved) return false;
        const int n = std::snprintf(out, kOutputPathMax, "%s/%s", resolved, path + split);
        std::free(resolved);
        return n > 0 && static_cast<std::size_t>(n) < kOutputPathMax;
    };
    char ca[kOutputPathMax], cb[kOutputPathMax];
    if (!canonical(a, ca) || !canonical(b, cb)) return std::strcmp(a, b) == 0;
    return std::strcmp(ca, cb) == 0;
}

void removeTemporariesOnSignals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
}

void removeTemporariesNow() {
    for (TempSlot& s : gSlots)
        if (s.state.load(std::memory_order_acquire) == kReady) ::unlink(s.path);
}

}  // namespace platform
