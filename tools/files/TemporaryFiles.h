#pragma once
#include <functional>
#include <string>

namespace tsq::cli {

// The temporary files that outputs are written to before they are renamed
// into place. Each is created, renamed and removed through these functions,
// under one lock, so that a signal that ends the program finds exactly the
// ones that exist and removes them.

// Call once at the start of main, before any other thread starts. SIGTERM,
// SIGINT and SIGHUP are then taken by a thread of their own, which removes
// every temporary file and ends the program with the same signal. SIGXFSZ is
// ignored, so that a write past the file size limit fails with EFBIG and
// takes the ordinary error path, which removes its file too.
void RemoveTemporaryFilesOnSignals();

// What the program says on standard error when an ending signal stops it,
// after the temporary files are gone: a line, or nothing. `note` is called on
// the signal's thread while no temporary file can be made or renamed, so it
// must not wait for anything the program's other threads hold. An empty
// function says nothing.
void SetSignalNote(std::function<std::string()> note);

// Creates `path` for writing (it must not exist) and registers it. The file
// descriptor, or -1 with errno set.
int CreateTemporaryFile(const std::string& path);
// Renames a registered file to `target`, which ends its registration. 0 or
// the errno of the failure, the file then still registered.
int RenameTemporaryFile(const std::string& path, const std::string& target);
// Removes a registered file and its registration.
void RemoveTemporaryFile(const std::string& path);

}  // namespace tsq::cli
