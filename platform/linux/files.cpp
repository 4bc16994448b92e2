// _wfsopen: the UTF-16 path is opened as UTF-8. Windows refuses to open a
// directory as a file; fopen here would accept it, so it is refused first.
// NamesDeviceOrPipe: the path's form, then what the name resolves to, from
// stat, which opens nothing (a FIFO's open would wait for a writer).
// IsDiskFile: the answer Windows gives for the stream's handle, from its mode.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/device_path.h"
#include "platform/linux/convert.h"
#include "platform/platform.h"

namespace {

std::string ToUtf8(const char16_t* text) {
    const int bytes = ConvertToNarrow(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ConvertToNarrow(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

}  // namespace

std::FILE* _wfsopen(const char16_t* path, const char16_t* mode, int) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string name = ToUtf8(path);
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    return std::fopen(name.c_str(), ToUtf8(mode).c_str());
}

bool NamesDeviceOrPipe(const char16_t* path) {
    if (IsDevicePath(path)) return true;
    struct stat info {};
    // A name that resolves to nothing is left to the open, which fails.
    if (::stat(ToUtf8(path).c_str(), &info) != 0) return false;
    // Block devices too: Windows refuses volumes and drives by their names.
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool IsDiskFile(std::FILE* stream) {
    struct stat info {};
    if (::fstat(::fileno(stream), &info) != 0) return false;
    // Windows calls a disk device (a volume, a physical drive) a disk file as
    // well; character devices and FIFOs or sockets are its character and pipe
    // types.
    return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}
