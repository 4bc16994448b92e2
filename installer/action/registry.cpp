/*
 * Wraps the registry calls the custom action uses. Key owns an open handle and closes it when
 * destroyed. The read functions fetch a value's type and bytes through ReadWhole, which retries
 * with a larger buffer when the value has grown. OutcomeOf turns each call's status into what
 * ReadWhole expects. Text is a second step: TextOf checks the type of a value already read.
 */
#include "installer/action/registry.h"

#include <iterator>
#include <utility>

#include "installer/action/registry_read.h"
#include "installer/action/registry_text.h"
#include "installer/action/wide.h"

namespace setup {

namespace {

// Only success and ERROR_MORE_DATA are told apart; a missing value and the end of an enumeration
// both become Failed.
ReadOutcome OutcomeOf(LONG result) {
    if (result == ERROR_SUCCESS) return ReadOutcome::Read;
    return result == ERROR_MORE_DATA ? ReadOutcome::MoreData : ReadOutcome::Failed;
}

}  // namespace

Key::~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
}

Key Key::Open(HKEY root, const std::u16string& path, REGSAM access, LONG* status) {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExW(root, Wide(path), 0, access, &key);
    // Written on success too, so a caller can tell a missing key from a refused one by the status.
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
    // The values read this way are short: words and paths.
    std::optional<std::vector<std::uint8_t>> bytes = ReadWhole(
        [&](std::uint8_t* buffer, std::uint32_t& size) {
            DWORD length = size;
            // type is written by every attempt, so the one kept is that of the read that fitted.
            const LONG result = RegQueryValueExW(key, Wide(name), nullptr, &value.type, buffer, &length);
            size = length;
            return OutcomeOf(result);
        },
        512);
    if (!bytes) return std::nullopt;
    value.bytes = std::move(*bytes);
    return value;
}

std::optional<RawValue> ReadValue(HKEY root, const std::u16string& path, const std::u16string& name, REGSAM view) {
    // The key closes when this function returns, after the value has been read.
    Key key = Key::Open(root, path, KEY_QUERY_VALUE | view);
    if (!key) return std::nullopt;
    return ReadValue(key.get(), name);
}

std::optional<std::u16string> TextOf(const std::optional<RawValue>& value, bool expandable) {
    // A REG_EXPAND_SZ value comes back as stored; nothing here expands it.
    if (!value || !(value->type == REG_SZ || (expandable && value->type == REG_EXPAND_SZ))) return std::nullopt;
    return TextOfRegistryString(value->bytes.data(), value->bytes.size());
}

bool ReadAllValues(HKEY key, std::vector<NamedValue>& values) {
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName, &longestData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // The measured name length leaves out the terminator, hence one more.
    std::vector<wchar_t> name(longestName + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 0, type = REG_NONE;
        LONG result = ERROR_SUCCESS;
        std::optional<std::vector<std::uint8_t>> data = ReadWhole(
            [&](std::uint8_t* buffer, std::uint32_t& size) {
                // Reset on every attempt, since the call overwrites nameLength.
                nameLength = static_cast<DWORD>(name.size());
                DWORD length = size;
                result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, buffer, &length);
                size = length;
                // Grown since the key was measured, the name or the data: the
                // longest value name the registry allows is 16383 characters.
                if (result == ERROR_MORE_DATA) name.resize(16384);
                return OutcomeOf(result);
            },
            longestData);
        // Checked before data: the end of the values comes back from ReadWhole as none, like a
        // failure.
        if (result == ERROR_NO_MORE_ITEMS) return true;
        if (!data) return false;
        // Values are appended to what the vector already holds; after a false return those read so
        // far stay in it.
        values.push_back({FromWide(name.data(), nameLength), {type, std::move(*data)}});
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
        // A name that does not fit is skipped and enumeration goes on; any other error ends it, so
        // a failure looks like the last subkey.
        if (result == ERROR_SUCCESS) names.push_back(FromWide(name, length));
        else if (result != ERROR_MORE_DATA) return names;
    }
}

}  // namespace setup
