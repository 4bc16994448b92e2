#include "installer/action/excel_found.h"

#include <tlhelp32.h>
#include <winver.h>

#include <cstdint>
#include <cwchar>
#include <memory>

#include "installer/action/app_paths.h"
#include "installer/action/ascii_text.h"
#include "installer/action/excel_versions.h"
#include "installer/action/registry.h"
#include "installer/action/wide.h"

namespace setup {

namespace {

// HKLM as a 64-bit program sees it, then as a 32-bit one: Office of either
// width writes its machine settings into the view of its own width.
constexpr REGSAM kViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

std::u16string ViewName(REGSAM view) { return view == KEY_WOW64_64KEY ? u"64-bit view" : u"32-bit view"; }

// The width a Platform or Bitness value names, said in the log whatever it is.
std::optional<Width> WidthOfValue(const InstallerSession& session, const std::u16string& what,
                                  const std::optional<RawValue>& value) {
    if (!value) return std::nullopt;
    const std::optional<std::u16string> text = TextOf(value);
    if (!text) {
        session.Log(what + u" is not a string (type " + Decimal(value->type) + u"); it tells nothing");
        return std::nullopt;
    }
    const std::optional<Width> width = WidthOfName(*text);
    session.Log(what + u" is \"" + *text + u"\"" + (width ? u"" : u", which names no width"));
    return width;
}

std::optional<Width> ClickToRunPlatform(const InstallerSession& session) {
    // Click-to-Run keeps one configuration for the machine, in the 64-bit view.
    return WidthOfValue(session, u"Click-to-Run Platform",
                        ReadValue(HKEY_LOCAL_MACHINE, OfficeKey(u"ClickToRun\\Configuration"), u"Platform",
                                  KEY_WOW64_64KEY));
}

std::optional<Width> OutlookBitness(const InstallerSession& session) {
    for (std::u16string version : {u"16.0", u"15.0", u"14.0"}) {
        for (REGSAM view : kViews) {
            const std::optional<Width> width = WidthOfValue(
                session, u"Outlook " + version + u" Bitness (" + ViewName(view) + u")",
                ReadValue(HKEY_LOCAL_MACHINE, OfficeKey(version + u"\\Outlook"), u"Bitness", view));
            if (width) return width;
        }
    }
    return std::nullopt;
}

// The text with its environment variables expanded; %ProgramFiles% as the
// 64-bit folder where `sixtyFourBitFolders`, which a 32-bit process on 64-bit
// Windows, as this one is, would otherwise expand to the 32-bit folder.
std::u16string Expanded(const std::u16string& text, bool sixtyFourBitFolders) {
    std::u16string named = text;
    if (sixtyFourBitFolders && GetEnvironmentVariableW(L"ProgramW6432", nullptr, 0) != 0)
        named = WithSixtyFourBitFolders(text);
    const DWORD needed = ExpandEnvironmentStringsW(Wide(named), nullptr, 0);
    if (needed == 0) return named;
    std::wstring out(needed, L'\0');
    // The count written includes the terminator.
    const DWORD written = ExpandEnvironmentStringsW(Wide(named), out.data(), needed);
    if (written == 0 || written > needed) return named;
    return FromWide(out.data(), written - 1);
}

std::optional<Width> ImageWidth(const std::u16string& path) {
    HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // The headers of any program lie in its first page.
    std::uint8_t head[4096];
    DWORD read = 0;
    const BOOL ok = ReadFile(file, head, sizeof head, &read, nullptr);
    CloseHandle(file);
    return ok ? WidthOfImage(head, read) : std::nullopt;
}

std::optional<std::uint32_t> MajorVersion(const std::u16string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(Wide(path), &ignored);
    if (size == 0) return std::nullopt;
    std::unique_ptr<std::uint8_t[]> info(new std::uint8_t[size]);
    if (!GetFileVersionInfoW(Wide(path), 0, size, info.get())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    return fixed->dwFileVersionMS >> 16;
}

// The excel.exe that Excel's App Paths entry names: its width and version.
void AppPathsExcel(const InstallerSession& session, ExcelFound& found) {
    const std::u16string entry = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe";
    // %ProgramFiles% in an entry means the folder of the programs that read
    // it: the 64-bit one for the 64-bit view, the 32-bit one for the 32-bit
    // view. HKCU's entry is one key for both widths, which the shell of
    // 64-bit Windows, a 64-bit program, reads.
    const struct {
        HKEY root;
        REGSAM view;
        const char16_t* name;
        bool sixtyFourBitFolders;
    } places[] = {
        {HKEY_CURRENT_USER, 0, u"HKCU", true},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, u"HKLM (64-bit view)", true},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, u"HKLM (32-bit view)", false},
    };
    for (const auto& place : places) {
        const auto text = TextOf(ReadValue(place.root, entry, u"", place.view), true);
        if (!text || text->empty()) continue;
        const std::u16string path = Expanded(UnquotedPath(*text), place.sixtyFourBitFolders);
        found.width.excelImage = ImageWidth(path);
        const std::optional<std::uint32_t> major = MajorVersion(path);
        const std::optional<std::u16string> key = major ? VersionKeyOfMajor(*major) : std::nullopt;
        const std::u16string width =
            found.width.excelImage ? std::u16string(NameOf(*found.width.excelImage)) : u"no width read";
        const std::u16string version =
            major ? u"version " + Decimal(*major) + (key ? u"" : u" (no known version)") : u"no version read";
        session.Log(std::u16string(u"App Paths excel.exe in ") + place.name + u" names " + path + u": " + width + u", " +
                    version);
        if (key) found.versions.push_back(*key);
        // An entry whose file tells nothing (left behind by an Excel that is
        // gone) hides none of the entries after it.
        if (found.width.excelImage || major) return;
    }
}

// A token's user, compared with this process's.
class OwnUser {
public:
    OwnUser() { user_ = UserOf(GetCurrentProcess()); }
    // True or false when the process's owner can be told, none otherwise.
    std::optional<bool> Owns(HANDLE process) const {
        if (user_.empty()) return std::nullopt;
        const std::vector<std::uint8_t> other = UserOf(process);
        if (other.empty()) return std::nullopt;
        return EqualSid(Sid(user_), Sid(other)) != FALSE;
    }

private:
    static PSID Sid(const std::vector<std::uint8_t>& user) {
        return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    }
    static std::vector<std::uint8_t> UserOf(HANDLE process) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<std::uint8_t> user(size);
        const bool ok = size >= sizeof(TOKEN_USER) && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        return ok ? user : std::vector<std::uint8_t>();
    }
    std::vector<std::uint8_t> user_;
};

}  // namespace

ExcelFound FindExcel(const InstallerSession& session) {
    ExcelFound found;
    for (std::u16string_view version : kExcelVersionKeys) {
        const std::u16string key = OfficeKey(std::u16string(version) + u"\\Excel");
        if (Key::Open(HKEY_CURRENT_USER, key, KEY_READ)) {
            session.Log(u"found HKCU\\" + key);
            found.versions.emplace_back(version);
        }
    }
    found.width.clickToRun = ClickToRunPlatform(session);
    AppPathsExcel(session, found);
    found.width.outlook = OutlookBitness(session);
    return found;
}

bool ExcelRunning(const InstallerSession& session) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        session.Log(u"cannot list the running programs (error " + Decimal(GetLastError()) + u"); Excel is taken as not running");
        return false;
    }
    const OwnUser own;
    bool running = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"EXCEL.EXE") != 0) continue;
        const std::u16string pid = Decimal(entry.th32ProcessID);
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
            session.Log(u"EXCEL.EXE (process " + pid + u") belongs to another user; it does not count");
            continue;
        }
        std::optional<bool> ours;
        if (process != nullptr) {
            ours = own.Owns(process);
            CloseHandle(process);
        }
        if (ours == false) {
            session.Log(u"EXCEL.EXE (process " + pid + u") belongs to another user; it does not count");
            continue;
        }
        session.Log(u"EXCEL.EXE is running (process " + pid + u")");
        running = true;
    }
    CloseHandle(snapshot);
    return running;
}

}  // namespace setup
