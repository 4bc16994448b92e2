// What the immediate custom action decides and the deferred one carries out.
// A deferred action runs from the installer's script and can read nothing of
// the installation but one text, its CustomActionData; this is that text.
//
// The immediate action knows the state of every feature after the
// transaction (install, repair, change, uninstall and the removal half of an
// upgrade alike), the versions of Excel and its width. It passes each add-in
// module, as its two files, as kept or dropped, and the versions to register
// the kept ones with. The deferred action applies that to the start-up list
// of each version as it finds it when it writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action/excel_width.h"

namespace setup {

// One add-in module: the full paths of its two files.
struct Module {
    std::u16string x86;
    std::u16string x64;

    const std::u16string& For(Width width) const { return width == Width::X64 ? x64 : x86; }
    friend bool operator==(const Module&, const Module&) = default;
};

// A version of Excel to register the kept modules with, and the width of the
// file it loads.
struct Target {
    std::u16string version;
    Width width = Width::X86;
    friend bool operator==(const Target&, const Target&) = default;
};

struct ActionData {
    std::vector<Target> targets;
    std::vector<Module> kept;     // installed once the transaction is over
    std::vector<Module> dropped;  // not installed once it is over
    friend bool operator==(const ActionData&, const ActionData&) = default;
};

// One line per item, fields separated by tabs: neither can be part of a path.
std::u16string Serialize(const ActionData& data);
// The data again; none when the text is not what Serialize writes.
std::optional<ActionData> ParseActionData(std::u16string_view text);

// For one version's start-up list: the files whose values go (both files of
// a dropped module; the file of the other width of a kept one, where the
// version is a target) and the files that must be there (the file of the
// target's width of each kept module). A version that is not a target only
// loses the dropped modules.
struct KeyWork {
    std::vector<std::u16string> remove;
    std::vector<std::u16string> add;
};
KeyWork WorkFor(const ActionData& data, std::u16string_view version);

}  // namespace setup
