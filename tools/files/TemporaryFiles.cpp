#include "tools/files/TemporaryFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace tsq::cli {
namespace {

// The program's one registry of temporary files: a signal may end it at any
// moment, from any thread.
struct Registry {
    std::mutex lock;
    std::set<std::string> paths;
    std::function<std::string()> note;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : EndingSignals) sigaddset(&set, signal);
    return set;
}

// Waits for an ending signal, removes the temporary files and keeps the lock,
// so that no new one is made, then ends the program as the signal would have.
[[noreturn]] void RemoveOnSignal() {
    const sigset_t set = EndingSignalSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    Registry& registry = TheRegistry();
    registry.lock.lock();
    for (const std::string& path : registry.paths) ::unlink(path.c_str());
    if (registry.note) {
        const std::string note = registry.note();
        for (size_t written = 0; written < note.size();) {
            const ssize_t count = ::write(STDERR_FILENO, note.data() + written, note.size() - written);
            if (count <= 0) break;
            written += static_cast<size_t>(count);
        }
    }
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    // Blocked here, so in every thread started later too: only the waiting
    // thread receives them.
    const sigset_t set = EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(RemoveOnSignal).detach();
}

void SetSignalNote(std::function<std::string()> note) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> held(registry.lock);
    registry.note = std::move(note);
}

int CreateTemporaryFile(const std::string& path) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> held(registry.lock);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) registry.paths.insert(path);
    return descriptor;
}

int RenameTemporaryFile(const std::string& path, const std::string& target) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> held(registry.lock);
    if (::rename(path.c_str(), target.c_str()) != 0) return errno;
    registry.paths.erase(path);
    return 0;
}

void RemoveTemporaryFile(const std::string& path) {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> held(registry.lock);
    ::unlink(path.c_str());
    registry.paths.erase(path);
}

}  // namespace tsq::cli
