#include "installer/action/installer_session.h"

#include <msiquery.h>

#include "installer/action/wide.h"

namespace setup {

namespace {

// A handle Windows Installer gave out, closed at the end of its scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(MSIHANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != 0) MsiCloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    MSIHANDLE get() const { return handle_; }
    MSIHANDLE* out() { return &handle_; }

private:
    MSIHANDLE handle_ = 0;
};

// A message whose text is a field of its own, not its template: a path in
// it may hold brackets, which a template would take for property names.
void Send(MSIHANDLE install, INSTALLMESSAGE kind, const std::u16string& text) {
    Handle record(MsiCreateRecord(1));
    if (record.get() == 0) return;
    MsiRecordSetStringW(record.get(), 0, L"[1]");
    MsiRecordSetStringW(record.get(), 1, Wide(text));
    MsiProcessMessage(install, kind, record.get());
}

// A string that Windows Installer copies into the caller's buffer:
// `get(buffer, &length)` is given the buffer's length in characters and sets
// it to the string's, without the terminator; asked again with a buffer that
// fits when it did not. None when it cannot be read.
template <class Get> std::optional<std::u16string> ReadString(std::size_t first, Get get) {
    std::wstring buffer(first, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const UINT result = get(buffer.data(), &length);
        if (result == ERROR_SUCCESS && length < buffer.size()) return FromWide(buffer.data(), length);
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return std::nullopt;
        buffer.assign(length + 1, L'\0');
    }
    return std::nullopt;
}

std::optional<std::u16string> RecordString(MSIHANDLE record, UINT field) {
    return ReadString(64, [&](wchar_t* buffer, DWORD* length) {
        return MsiRecordGetStringW(record, field, buffer, length);
    });
}

bool Installed(INSTALLSTATE state) {
    return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_DEFAULT;
}

}  // namespace

void InstallerSession::Log(std::u16string_view text) const {
    Send(install_, INSTALLMESSAGE_INFO, u"Kestrova: " + std::u16string(text));
}

void InstallerSession::Stop(std::u16string_view message) const {
    Log(u"stopped, nothing changed: " + std::u16string(message));
    Send(install_, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), std::u16string(message));
}

std::optional<std::u16string> InstallerSession::Property(const std::u16string& name) const {
    return ReadString(64, [&](wchar_t* buffer, DWORD* length) {
        return MsiGetPropertyW(install_, Wide(name), buffer, length);
    });
}

bool InstallerSession::SetProperty(const std::u16string& name, const std::u16string& value) const {
    return MsiSetPropertyW(install_, Wide(name), Wide(value)) == ERROR_SUCCESS;
}

std::optional<bool> InstallerSession::FeatureKept(const std::u16string& feature) const {
    INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
    if (MsiGetFeatureStateW(install_, Wide(feature), &installed, &action) != ERROR_SUCCESS) return std::nullopt;
    return Installed(action == INSTALLSTATE_UNKNOWN ? installed : action);
}

std::optional<std::u16string> InstallerSession::TargetPath(const std::u16string& directory) const {
    std::optional<std::u16string> path = ReadString(MAX_PATH, [&](wchar_t* buffer, DWORD* length) {
        return MsiGetTargetPathW(install_, Wide(directory), buffer, length);
    });
    if (!path || path->empty()) return std::nullopt;
    if (path->back() != u'\\') *path += u'\\';
    return path;
}

std::optional<std::vector<InstallerSession::PackageFile>> InstallerSession::Files() const {
    Handle database(MsiGetActiveDatabase(install_));
    if (database.get() == 0) return std::nullopt;
    Handle view;
    if (MsiDatabaseOpenViewW(database.get(),
                             L"SELECT `FeatureComponents`.`Feature_`, `Component`.`Directory_`, `File`.`FileName` "
                             L"FROM `FeatureComponents`, `Component`, `File` "
                             L"WHERE `FeatureComponents`.`Component_` = `Component`.`Component` "
                             L"AND `File`.`Component_` = `Component`.`Component`",
                             view.out()) != ERROR_SUCCESS ||
        MsiViewExecute(view.get(), 0) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<PackageFile> files;
    for (;;) {
        Handle row;
        const UINT result = MsiViewFetch(view.get(), row.out());
        if (result == ERROR_NO_MORE_ITEMS) return files;
        if (result != ERROR_SUCCESS) return std::nullopt;
        auto feature = RecordString(row.get(), 1), directory = RecordString(row.get(), 2),
             name = RecordString(row.get(), 3);
        if (!feature || !directory || !name) return std::nullopt;
        // FileName holds "short|long" where the long name does not fit 8.3.
        const std::size_t bar = name->find(u'|');
        files.push_back({*feature, *directory, bar == std::u16string::npos ? *name : name->substr(bar + 1)});
    }
}

}  // namespace setup
