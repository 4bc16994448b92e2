/*
 * Turns ActionData into tab-separated lines and back, and derives one version's registry work from
 * it. Serialize writes the targets, then the kept modules, then the dropped ones, each line a kind
 * word and two fields. ParseActionData accepts only that shape, so a text Serialize could not have
 * written yields no data. WorkFor then reads the parsed data once per version.
 */
#include "installer/action/action_data.h"

#include <algorithm>

namespace setup {

namespace {

constexpr std::u16string_view kTarget = u"target";
constexpr std::u16string_view kKept = u"kept";
constexpr std::u16string_view kDropped = u"dropped";

// A field must be non-empty and hold neither separator, or the line would read back with a
// different count of fields.
bool FitsAField(std::u16string_view text) {
    return !text.empty() && text.find_first_of(u"\t\n") == std::u16string_view::npos;
}

// Yields one part more than the separators found, so u"a\tb\t" gives three parts, the last one
// empty.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::u16string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::u16string Serialize(const ActionData& data) {
    std::u16string text;
    auto line = [&](std::u16string_view kind, std::u16string_view a, std::u16string_view b) {
        text.append(kind).append(u"\t").append(a).append(u"\t").append(b).append(u"\n");
    };
    for (const Target& t : data.targets) line(kTarget, t.version, NameOf(t.width));
    for (const Module& m : data.kept) line(kKept, m.x86, m.x64);
    for (const Module& m : data.dropped) line(kDropped, m.x86, m.x64);
    return text;
}

std::optional<ActionData> ParseActionData(std::u16string_view text) {
    ActionData data;
    // Serialize ends every line with a newline; dropping the last one keeps Split from yielding an
    // empty final line, which would be refused.
    if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
    if (text.empty()) return data;
    for (std::u16string_view line : Split(text, u'\n')) {
        const std::vector<std::u16string_view> f = Split(line, u'\t');
        if (f.size() != 3 || !FitsAField(f[1]) || !FitsAField(f[2])) return std::nullopt;
        if (f[0] == kTarget) {
            const std::optional<Width> width = WidthOfName(f[2]);
            // The name must read back exactly as NameOf writes it, so a spelling that WidthOfName
            // accepts but NameOf does not write is refused.
            if (!width || f[2] != NameOf(*width)) return std::nullopt;
            data.targets.push_back({std::u16string(f[1]), *width});
        } else if (f[0] == kKept || f[0] == kDropped) {
            (f[0] == kKept ? data.kept : data.dropped).push_back({std::u16string(f[1]), std::u16string(f[2])});
        } else {
            return std::nullopt;
        }
    }
    return data;
}

KeyWork WorkFor(const ActionData& data, std::u16string_view version) {
    KeyWork work;
    // Both files of a dropped module go from every version's list, whether or not the version is a
    // target.
    for (const Module& m : data.dropped) {
        work.remove.push_back(m.x86);
        work.remove.push_back(m.x64);
    }
    // With several targets of the same version, only the first is used.
    const auto target = std::find_if(data.targets.begin(), data.targets.end(),
                                     [&](const Target& t) { return t.version == version; });
    if (target == data.targets.end()) return work;
    // For an X64 target, each kept module's x86 file is removed and its x64 file added, leaving
    // only the file of the target's width.
    const Width other = target->width == Width::X64 ? Width::X86 : Width::X64;
    for (const Module& m : data.kept) {
        work.remove.push_back(m.For(other));
        work.add.push_back(m.For(target->width));
    }
    return work;
}

}  // namespace setup
