// The registry as the custom action reads and changes it: keys that close
// themselves, and values read whole whatever their size or type.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace setup {

class Key {
public:
    Key() = default;
    ~Key();
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // An existing key; none (and the status why) when it cannot be opened.
    static Key Open(HKEY root, const std::u16string& path, REGSAM access, LONG* status = nullptr);
    // The key, created with the keys above it when missing.
    static Key Create(HKEY root, const std::u16string& path, REGSAM access, LONG* status = nullptr);

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    explicit Key(HKEY key) : key_(key) {}
    HKEY key_ = nullptr;
};

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// One value of a key (the empty name is the key's default value); none when
// it is not there or cannot be read.
std::optional<RawValue> ReadValue(HKEY key, const std::u16string& name);
// A value of a key given by its path.
std::optional<RawValue> ReadValue(HKEY root, const std::u16string& path, const std::u16string& name, REGSAM view);
// The text of a string value (REG_SZ, or REG_EXPAND_SZ where `expandable`);
// none for a value of another type.
std::optional<std::u16string> TextOf(const std::optional<RawValue>& value, bool expandable = false);

struct NamedValue {
    std::u16string name;
    RawValue value;
};
// Every value of a key; false when they could not all be read.
bool ReadAllValues(HKEY key, std::vector<NamedValue>& values);

// The names of a key's subkeys.
std::vector<std::u16string> SubkeyNames(HKEY key);

}  // namespace setup
