// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a large folder tree for the scan benchmark, quickly: folders in a tree of
// fan-out 10 (breadth first), files spread evenly over them, each file a sparse
// file of a pseudo-random apparent size (no data is written), names with a mix of
// extensions so that the data-file categories have work to do.
//
//   kestrune-make-tree FOLDER [FOLDERS] [FILES]     (defaults 100000 and 900000)
//   kestrune-make-tree --chain DEPTH FOLDER
//
// FOLDERS counts the folders below FOLDER; FOLDER itself must not exist yet.
// --chain makes a single chain of DEPTH folders below FOLDER (each named "d"
// and holding one small file), far deeper than any path the system accepts:
// each folder is made from its parent's descriptor.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int makeChain(const char *top, long depth)
{
    if (::mkdir(top, 0755) != 0) {
        std::fprintf(stderr, "kestrune-make-tree: cannot make %s: %s\n", top, std::strerror(errno));
        return 1;
    }
    int fd = ::open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long level = 0; fd >= 0 && level < depth; ++level) {
        const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0 || ::ftruncate(file, 100) != 0 || ::mkdirat(fd, "d", 0755) != 0) {
            std::fprintf(stderr, "kestrune-make-tree: level %ld: %s\n", level, std::strerror(errno));
            return 1;
        }
        ::close(file);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
    }
    if (fd < 0) {
        std::fprintf(stderr, "kestrune-make-tree: %s\n", std::strerror(errno));
        return 1;
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--chain") == 0)
        return makeChain(argv[3], std::atol(argv[2]));
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: kestrune-make-tree FOLDER [FOLDERS] [FILES]\n");
        return 2;
    }
    const std::string top = argv[1];
    const long folders = argc > 2 ? std::atol(argv[2]) : 100000;
    const long files = argc > 3 ? std::atol(argv[3]) : 900000;
    constexpr long kFanOut = 10;
    static const char *const kExtensions[] = {".jpg", ".txt", ".mp3", ".tar.gz", ".pdf", ".cpp",
                                              ".h", "", ".mkv", ".JPG", ".png", ".o", ".zip", ".log"};
    constexpr int kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

    if (::mkdir(top.c_str(), 0755) != 0) {
        std::fprintf(stderr, "kestrune-make-tree: cannot make %s: %s\n", top.c_str(), std::strerror(errno));
        return 1;
    }
    // Folder 0 is the top; folder i (i >= 1) lies in folder (i - 1) / kFanOut.
    std::vector<std::string> paths;
    paths.reserve(std::size_t(folders) + 1);
    paths.push_back(top);
    char name[64];
    for (long i = 1; i <= folders; ++i) {
        std::snprintf(name, sizeof name, "/dir%ld", i);
        paths.push_back(paths[std::size_t((i - 1) / kFanOut)] + name);
        if (::mkdir(paths.back().c_str(), 0755) != 0) {
            std::fprintf(stderr, "kestrune-make-tree: cannot make %s: %s\n", paths.back().c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    const auto random = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::size_t folderCount = paths.size();
    std::string path;
    for (long i = 0; i < files; ++i) {
        const std::string &folder = paths[std::size_t(i) % folderCount];
        const unsigned long long r = random();
        std::snprintf(name, sizeof name, "/file%ld%s", i, kExtensions[r % kExtensionCount]);
        path = folder + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "kestrune-make-tree: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        // Mostly small files, a few large ones: up to 2^(r % 31) bytes.
        const off_t size = off_t((r >> 8) & ((1ull << ((r >> 40) % 31)) - 1));
        if (size > 0 && ::ftruncate(fd, size) != 0) {
            std::fprintf(stderr, "kestrune-make-tree: cannot size %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            return 1;
        }
        ::close(fd);
    }
    return 0;
}
