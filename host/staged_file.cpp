/*
 * Writes a file under a hidden temporary name beside its target and renames it over the target on
 * Commit. Open picks a fresh name with exclusive creation and wraps it in a stdio stream. Commit
 * checks the stream's error flag, closes it and renames. discard, run by Open, a failed Commit and
 * the destructor, closes and removes whatever temporary is left. FinalNameOf reverses the naming.
 */
#include "staged_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char* Part = ".part-";

// Temporary names of one process never repeat; the process id keeps them apart from those
// of another run writing beside it.
std::atomic<unsigned long> made{0};

}  // namespace

StagedFile::~StagedFile() {
    discard();
}

bool StagedFile::Open(const std::string& path, std::string& error) {
    // Drops any earlier uncommitted temporary, so an object can be reopened.
    discard();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int descriptor = -1;
    // O_EXCL: a name left by another process of the same id (a killed run) is never reused.
    do {
        // For "out/a.txt" in process 123 this gives "out/.a.txt.part-123-0"; the counter grows on
        // every attempt.
        m_temporary = folder + "." + name + Part + std::to_string(getpid()) + "-" + std::to_string(made++);
        descriptor = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EEXIST);
    if (descriptor < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        m_temporary.clear();
        return false;
    }
    m_file = fdopen(descriptor, "wb");
    if (m_file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(descriptor);
        // m_file is null here, so discard only removes the created temporary.
        discard();
        return false;
    }
    m_path = path;
    return true;
}

bool StagedFile::Commit(std::string& error) {
    if (m_file == nullptr) {
        error = "cannot write " + m_path + ": the file is not open";
        return false;
    }
    const bool written = std::ferror(m_file) == 0;
    // The close writes what the stream still holds: it fails as a write does.
    errno = 0;
    const bool closed = std::fclose(m_file) == 0;
    const int closeError = errno;
    // Cleared so that discard does not close the stream a second time.
    m_file = nullptr;
    if (written && closed && std::rename(m_temporary.c_str(), m_path.c_str()) == 0) {
        m_temporary.clear();
        return true;
    }
    // A stream error has no errno of its own, so it reads "write error"; otherwise the close's
    // saved errno, or else the rename's.
    const int code = !written ? 0 : !closed ? closeError : errno;
    error = "cannot write " + m_path + ": " + (code != 0 ? std::strerror(code) : "write error");
    discard();
    return false;
}

std::string StagedFile::FinalNameOf(const std::string& name) {
    const size_t part = name.rfind(Part);
    // part < 2 demands at least one character of NAME after the leading dot.
    if (name.size() < 2 || name[0] != '.' || part == std::string::npos || part < 2) return {};
    // PID-N: two numbers.
    const std::string numbers = name.substr(part + std::strlen(Part));
    const size_t dash = numbers.find('-');
    auto digits = [](const std::string& text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1)))
        return {};
    // ".a.txt.part-1-2" has part 6, giving substr(1, 5), that is "a.txt".
    return name.substr(1, part - 1);
}

void StagedFile::discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        std::remove(m_temporary.c_str());
        m_temporary.clear();
    }
}
