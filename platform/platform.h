// The one header through which portable code reaches the operating system.
//
// Everything above platform/ calls the Windows names declared here (code-page
// conversion, _wfsopen, module and procedure lookup), the calling-convention
// keywords __stdcall and __cdecl, and NamesDeviceOrPipe and IsDiskFile below. On Windows they are the
// real ones; on Linux they come from a small layer of our own with the same
// contracts, used by the native unit tests only.
//
// UTF-16 text is char16_t throughout the portable code. On Windows, where the
// system's wide type is wchar_t (also 16 bits), the char16_t overloads below
// forward to the system calls unchanged.
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include "platform/win32/win32.h"
#else
#include "platform/linux/win32_compat.h"
#endif

// True when the path names a device or a pipe rather than a file or a folder,
// as the system resolves the name, decided without opening anything: opening
// is already an act on such a thing (a pipe's client takes one of its
// connections, a serial port's control lines change). Windows classifies the
// path as given and the full path that GetFullPathNameW makes of it
// (platform/device_path.h), so its own rules decide which reserved names are
// devices; a path it cannot make full is counted as a device. Linux applies
// the same classification to the path as given and then asks what the name
// resolves to: anything but a regular file or a folder (a character or block
// device, a FIFO, a socket) is one. Allocation failure raises std::bad_alloc.
bool NamesDeviceOrPipe(const char16_t* path);

// True when an open stream is a file on a disk, which has an end and is read
// without waiting on anyone; false for a character device (a console, NUL, a
// serial port), a pipe, or a stream the system cannot tell. Windows asks the
// type of the stream's handle; Linux reads the same answer from the mode.
bool IsDiskFile(std::FILE* stream);
