// NamesDeviceOrPipe: the path as given and its full path, classified.
// IsDiskFile: the type of the system handle beneath the runtime's stream.
#include <io.h>

#include <cstdint>
#include <memory>

#include "platform/device_path.h"
#include "platform/platform.h"

namespace {

// The full path the system opens for `path`, as GetFullPathNameW makes it,
// into `full`; its length, or 0 when the system cannot make one. The size
// is asked first: a full path can be far longer than MAX_PATH (a \\?\ path,
// which comes back unchanged, or a relative one in a deep current folder). The
// current folder can change between the two calls, so a path that no longer
// fits is asked for again, a bounded number of times.
DWORD FullPath(const wchar_t* path, std::unique_ptr<wchar_t[]>& full) {
    DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    for (int attempt = 0; attempt < 3 && size != 0; ++attempt) {
        full.reset(new wchar_t[size]);
        const DWORD length = GetFullPathNameW(path, size, full.get(), nullptr);
        if (length < size) return length;  // 0 included: the system refused
        size = length;
    }
    return 0;
}

}  // namespace

bool NamesDeviceOrPipe(const char16_t* path) {
    // \??\ paths go to the object namespace unchanged, while GetFullPathNameW
    // reads them as a folder named "??": the path as given tells.
    if (IsDevicePath(path)) return true;
    std::unique_ptr<wchar_t[]> full;
    const DWORD length = FullPath(reinterpret_cast<const wchar_t*>(path), full);
    if (length == 0) return true;
    return IsDevicePath(std::u16string_view(reinterpret_cast<const char16_t*>(full.get()), length));
}

bool IsDiskFile(std::FILE* stream) {
    const std::intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return false;
    // Files on network shares and on \\?\ paths are disk files too; the
    // character type covers consoles, NUL and serial ports, the pipe type
    // named and anonymous pipes.
    return GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}
