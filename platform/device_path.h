// Whether a Windows path names a device or a pipe by its form alone. Pure
// text work, the same on every system, so the rules are tested natively; the
// Windows layer applies them to the path as given and to the full path the
// system makes of it, which is where Windows' own rules for the reserved
// device names (NUL, CON, COM1, ... in any case, with an extension, trailing
// spaces or a colon, and in whichever folders the Windows at hand honours
// them) have turned the name into \\.\NAME.
//
// Device paths:
//   \\.\anything: the device namespace (\\.\pipe\x, \\.\C:, \\.\COM3,
//     \\.\PhysicalDrive0, \\.\NUL);
//   \\?\ or \??\ and then anything but a drive (X:\...) or UNC\...: the
//     object namespace (\\?\pipe\x, \\?\GLOBALROOT\..., \\?\C: the volume);
//   \\server\pipe\..., \\server\mailslot\..., \\server\IPC$\...: a
//     server's pipes, also as \\?\UNC\server\pipe\...;
//   CONIN$ and CONOUT$: the console, which CreateFileW opens by these whole
//     names.
// Everything else is a path to a file or a folder: C:\data\console.txt,
// \\server\share\a.txt, \\?\C:\very\long\..., \\?\UNC\server\share\...
// Slashes count as backslashes, as the system counts them.
#pragma once

#include <string_view>

bool IsDevicePath(std::u16string_view path);
