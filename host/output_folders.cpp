#include "output_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "staged_file.hpp"

namespace {

bool EndsWith(const std::string& text, const char* end) {
    const size_t size = std::strlen(end);
    return text.size() >= size && text.compare(text.size() - size, size, end) == 0;
}

// A file can be created in `folder`: the only sure test, whoever runs it (root passes
// any permission check, not a read-only file system).
bool Writable(const std::string& folder, std::string& reason) {
    const std::string probe = folder + "/.tarnhost-probe-" + std::to_string(getpid());
    const int descriptor = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return false;
    }
    close(descriptor);
    unlink(probe.c_str());
    return true;
}

// What a thing in a folder is, for a refusal that names it.
std::string KindOf(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::directory:
            return "a folder";
        case std::filesystem::file_type::symlink:
            return "a symbolic link";
        case std::filesystem::file_type::fifo:
            return "a FIFO";
        case std::filesystem::file_type::socket:
            return "a socket";
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
            return "a device";
        default:
            return "no regular file";
    }
}

// Calls `entry(name, regular)` for each entry of the folder open on `descriptor` (the
// descriptor stays open), `regular` telling whether it is a regular file itself (a symbolic
// link is not). False, with errno set, when the folder cannot be read to its end.
template <class Entry>
bool List(int descriptor, Entry entry) {
    const int listed = dup(descriptor);
    DIR* folder = listed >= 0 ? fdopendir(listed) : nullptr;
    if (folder == nullptr) {
        const int error = errno;
        if (listed >= 0) close(listed);
        errno = error;
        return false;
    }
    // Read from its start: the descriptor is shared with the one kept for the lock.
    rewinddir(folder);
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent* found = readdir(folder);
        if (found == nullptr) {
            whole = errno == 0;
            break;
        }
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        const bool regular = fstatat(dirfd(folder), found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISREG(status.st_mode);
        entry(name, regular);
    }
    const int error = errno;
    closedir(folder);
    errno = error;
    return whole;
}

}  // namespace

OutputFolders::~OutputFolders() {
    release();
}

bool OutputFolders::IsImageName(const std::string& name) {
    if (!EndsWith(name, ".png") && !EndsWith(name, ".raw")) return false;
    const std::string stem = name.substr(0, name.size() - 4);
    // ImageFileName's form: six digits, or more without a leading zero.
    return (stem.size() == 6 || (stem.size() > 6 && stem[0] != '0')) &&
           std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool OutputFolders::Prepare(const std::vector<std::string>& folders, bool overwrite, std::string& error) {
    release();
    m_made.clear();
    // A folder refused leaves none locked, and none of those made here.
    auto refuse = [this] {
        release();
        RemoveMadeFolders();
    };
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::filesystem::path> removals;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::error_code code;
        makeFolders(folder, code);
        if (code || !std::filesystem::is_directory(folder, code)) {
            error = "cannot create folder " + folder + ": " +
                    (code ? code.message() : "a file of that name is in the way");
            refuse();
            return false;
        }
        // Opened for reading, as it is listed through this descriptor: a folder the run may
        // write into but not read (write and search permission without read) is refused
        // here, never taken for an empty one whose images it could then write over unasked.
        const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || fstat(descriptor, &status) != 0) {
            error = "cannot read folder " + folder + ": " + std::strerror(errno);
            if (descriptor >= 0) close(descriptor);
            refuse();
            return false;
        }
        if (std::find(seen.begin(), seen.end(), std::pair{status.st_dev, status.st_ino}) != seen.end()) {
            close(descriptor);
            continue;
        }
        seen.emplace_back(status.st_dev, status.st_ino);
        m_locks.push_back(descriptor);
        // Held until the run ends; the lock goes with the process, however it ends.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? "another run is writing into " + folder
                                         : "cannot lock folder " + folder + ": " + std::strerror(errno);
            refuse();
            return false;
        }
        std::string reason;
        if (!Writable(folder, reason)) {
            error = "cannot write into folder " + folder + ": " + reason;
            refuse();
            return false;
        }
        // What the run would write over (files named as its images are) and, with
        // `overwrite`, what it would remove besides (an earlier run's temporary files):
        // each must be a regular file, or the folder is refused before anything is touched.
        // Listed through the descriptor locked: the folder listed is the one held, whatever
        // comes under its name meanwhile.
        std::vector<std::filesystem::path> images, leftovers, strangers;
        if (!List(descriptor, [&](const std::string& name, bool regular) {
                const bool image = IsImageName(name);
                const bool leftover = overwrite && IsImageName(StagedFile::FinalNameOf(name));
                if (!image && !leftover) return;
                const std::filesystem::path path = std::filesystem::path(folder) / name;
                if (!regular)
                    strangers.push_back(path);
                else
                    (image ? images : leftovers).push_back(path);
            })) {
            // Unread, the folder may hold images the run would write over unasked.
            error = "cannot read folder " + folder + ": " + std::strerror(errno);
            refuse();
            return false;
        }
        if (!strangers.empty()) {
            std::sort(strangers.begin(), strangers.end());
            std::error_code statusCode;
            const auto type = std::filesystem::symlink_status(strangers.front(), statusCode).type();
            error = "folder " + folder + " holds " + strangers.front().filename().string() + ", which is " +
                    KindOf(type) + ", not a file of an earlier run" +
                    (strangers.size() == 1
                         ? ""
                         : " (and " + std::to_string(strangers.size() - 1) + " more such names)") +
                    ": move it away, or choose another folder";
            refuse();
            return false;
        }
        if (!images.empty() && !overwrite) {
            std::sort(images.begin(), images.end());
            error = "folder " + folder + " already holds " + std::to_string(images.size()) +
                    (images.size() == 1 ? " image" : " images") + " (" + images.front().filename().string() +
                    (images.size() == 1 ? "" : ", ...") +
                    "): choose another folder, or add --overwrite to replace them";
            refuse();
            return false;
        }
        removals.insert(removals.end(), images.begin(), images.end());
        removals.insert(removals.end(), leftovers.begin(), leftovers.end());
    }
    // Only once every folder can be used: a refused one leaves the others' files alone.
    // unlink, not remove: it never takes a folder, whatever came under the name since.
    size_t removed = 0;
    for (const std::filesystem::path& file : removals) {
        if (unlink(file.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + file.string() + ": " + std::strerror(errno) +
                    (removed == 0 ? ""
                                  : " (" + std::to_string(removed) +
                                        " other files of the earlier run are removed already)");
            refuse();
            return false;
        }
        ++removed;
    }
    return true;
}

void OutputFolders::makeFolders(const std::string& folder, std::error_code& code) {
    // The folders missing on the way down, from the top: each is made and noted in turn.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
         !path.empty() && !std::filesystem::exists(std::filesystem::symlink_status(path, code));
         path = path.parent_path()) {
        if (path.has_filename()) missing.push_back(path);
        if (path == path.parent_path()) break;
    }
    code.clear();
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        if (std::filesystem::create_directory(*path, code))
            m_made.push_back(path->string());
        else if (code)
            return;
        // Else another program made it meanwhile: it is not this run's to remove.
    }
}

void OutputFolders::RemoveMadeFolders() {
    for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder) {
        std::error_code code;
        // Only an empty folder: remove() leaves one with anything in it, and says so in `code`.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(*folder, code)))
            std::filesystem::remove(*folder, code);
    }
    m_made.clear();
}

void OutputFolders::release() {
    for (const int descriptor : m_locks) close(descriptor);
    m_locks.clear();
}
