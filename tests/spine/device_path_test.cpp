// Which paths name a device or a pipe by their form: as given, and as the
// full path Windows makes of a reserved device name (\\.\NUL from "nul.txt",
// "C:\dir\COM1", "con  "...).
#include "platform/device_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DevicePath, DevicesAndPipes) {
    const char16_t* devices[] = {
        // The device namespace, as GetFullPathNameW gives reserved names.
        u"\\\\.\\NUL", u"\\\\.\\con", u"\\\\.\\COM1", u"\\\\.\\lpt9", u"\\\\.\\CONIN$",
        u"\\\\.\\pipe\\name", u"\\\\.\\PIPE\\name", u"//./pipe/name", u"\\\\./pipe\\name",
        u"\\\\.\\C:", u"\\\\.\\C:\\file.txt", u"\\\\.\\PhysicalDrive0", u"\\\\.\\",
        // The object namespace, other than a drive's files and UNC.
        u"\\\\?\\pipe\\name", u"\\??\\pipe\\name", u"\\\\?\\GLOBALROOT\\Device\\Null",
        u"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\name", u"\\\\?\\C:", u"\\??\\C:", u"\\\\?\\Volume{0}\\a.txt",
        u"\\\\?\\NUL", u"\\??\\NUL", u"\\\\?\\UNC", u"\\\\?\\1:\\a", u"//?/pipe/name",
        // A server's pipes and mailslots, through any UNC spelling.
        u"\\\\server\\pipe\\name", u"\\\\127.0.0.1\\PIPE\\name", u"\\\\server\\mailslot\\name",
        u"\\\\server\\IPC$", u"\\\\server\\ipc$\\name", u"//server/pipe/name",
        u"\\\\?\\UNC\\server\\pipe\\name", u"\\\\?\\unc\\server\\Pipe", u"\\??\\UNC\\server\\mailslot\\x",
        // The console by its whole names.
        u"CONIN$", u"conout$",
    };
    for (const char16_t* path : devices)
        EXPECT_TRUE(IsDevicePath(path)) << std::string(path, path + std::u16string_view(path).size());
}

TEST(DevicePath, FilesAndFolders) {
    const char16_t* files[] = {
        u"C:\\data\\report.pdf", u"C:\\data\\console.txt", u"C:\\CONFIG\\a.txt", u"C:\\nul\\a.txt",
        u"C:\\dir\\COM10", u"relative\\pipe\\name", u"pipe\\name", u"nul", u"COM1", u"con.txt",
        u"C:\\dir\\CONIN$", u"CONIN$.txt", u"CONIN", u"",
        // UNC shares, also a share whose name only begins like a pipe's.
        u"\\\\server\\share\\a.txt", u"\\\\server\\pipes\\a.txt", u"\\\\server\\share\\pipe\\a.txt",
        u"//server/share/a.txt", u"\\\\pipe\\share\\a.txt", u"\\\\server", u"\\\\",
        // Long paths to a drive's files and through UNC, any case.
        u"\\\\?\\C:\\very\\long\\path.bin", u"\\\\?\\c:\\x", u"\\\\?\\C:\\dir\\NUL", u"\\??\\C:\\x",
        u"\\\\?\\UNC\\server\\share\\a.txt", u"\\\\?\\unc\\server\\share\\a.txt", u"//?/C:/x/y",
        u"\\??\\UNC\\server\\share\\x", u"C:\\??\\C:\\x",
    };
    for (const char16_t* path : files)
        EXPECT_FALSE(IsDevicePath(path)) << std::string(path, path + std::u16string_view(path).size());
}

}  // namespace
