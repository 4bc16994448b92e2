#include "installer/action/registry.h"

#include <algorithm>
#include <iterator>

#include "installer/action/registry_text.h"
#include "installer/action/wide.h"

namespace setup {

Key::~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

Key Key::Open(HKEY root, const std::u16string& path, REGSAM access, LONG* status) {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(root, Wide(path), 0, access, &key);
    if (status != nullptr) *status = result;
    return result == ERROR_SUCCESS ? Key(key) : Key();
}

Key Key::Create(HKEY root, const std::u16string& path, REGSAM access, LONG* status) {
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(root, Wide(path), 0, nullptr, 0, access, nullptr, &key, nullptr);
    if (status != nullptr) *status = result;
    return result == ERROR_SUCCESS ? Key(key) : Key();
}

std::optional<RawValue> ReadValue(HKEY key, const std::u16string& name) {
    RawValue value;
    DWORD size = 0;
    // The value may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        LONG result = RegQueryValueExW(key, Wide(name), nullptr, &value.type, nullptr, &size);
        if (result != ERROR_SUCCESS) return std::nullopt;
        value.bytes.resize(size);
        result = RegQueryValueExW(key, Wide(name), nullptr, &value.type, value.bytes.empty() ? nullptr : value.bytes.data(),
                                  &size);
        if (result == ERROR_SUCCESS) {
            value.bytes.resize(size);
            return value;
        }
        if (result != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RawValue> ReadValue(HKEY root, const std::u16string& path, const std::u16string& name, REGSAM view) {
    Key key = Key::Open(root, path, KEY_QUERY_VALUE | view);
    if (!key) return std::nullopt;
    return ReadValue(key.get(), name);
}

std::optional<std::u16string> TextOf(const std::optional<RawValue>& value, bool expandable) {
    if (!value || !(value->type == REG_SZ || (expandable && value->type == REG_EXPAND_SZ))) return std::nullopt;
    return TextOfRegistryString(value->bytes.data(), value->bytes.size());
}

bool ReadAllValues(HKEY key, std::vector<NamedValue>& values) {
    DWORD count = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(longestName + 1);
    std::vector<std::uint8_t> data(longestData);
    int growths = 0;
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG result =
            RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) return true;
        if (result == ERROR_MORE_DATA) {
            // Grown since the key was measured: larger buffers, same value.
            // The longest value name the registry allows is 16383 characters.
            if (++growths > 8) return false;
            name.resize(16384);
            data.resize(std::max<std::size_t>(size, data.size() * 2 + 64));
            continue;
        }
        if (result != ERROR_SUCCESS) return false;
        values.push_back({FromWide(name.data(), nameLength), {type, {data.begin(), data.begin() + size}}});
        ++index;
    }
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    // Key names are at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return names;
        if (result == ERROR_SUCCESS) names.push_back(FromWide(name, length));
        else if (result != ERROR_MORE_DATA) return names;
    }
}

}  // namespace setup
