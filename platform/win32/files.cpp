// IsDiskFile: the type of the system handle beneath the runtime's stream.
#include <io.h>

#include <cstdint>

#include "platform/platform.h"

bool IsDiskFile(std::FILE* stream) {
    const std::intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) return false;
    // Files on network shares and on \\?\ paths are disk files too; the
    // character type covers consoles, NUL and serial ports, the pipe type
    // named and anonymous pipes.
    return GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}
