/*
 * Reads a width from the words of a registry value or property, and from the PE header of a
 * program, then weighs these sources. DecideWidth takes the detected widths in a fixed order of
 * trust. It falls back to the EXCELBITNESS text only when none was detected, and notes whether
 * that text was ignored or named no width.
 */
#include "installer/action/excel_width.h"

#include <utility>

#include "installer/action/ascii_text.h"

namespace setup {

namespace {

// Little-endian, the order in which PE headers store their fields.
std::uint32_t Read16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

std::uint32_t Read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kMachineI386 = 0x014C;
constexpr std::uint32_t kMachineAmd64 = 0x8664;
constexpr std::size_t kNewHeaderOffset = 0x3C;  // where the DOS header keeps the PE header's offset

}  // namespace

std::u16string_view NameOf(Width width) { return width == Width::X64 ? u"x64" : u"x86"; }

std::optional<Width> WidthOfName(std::u16string_view text) {
    text = TrimBlanks(text);
    // Only the letter is folded, so "x64", " X64 " and "X86" pass. "x 64" and "amd64" fail the
    // length test.
    if (text.size() != 3 || FoldAscii(text[0]) != u'X') return std::nullopt;
    if (text[1] == u'8' && text[2] == u'6') return Width::X86;
    if (text[1] == u'6' && text[2] == u'4') return Width::X64;
    return std::nullopt;
}

std::optional<Width> WidthOfImage(const std::uint8_t* head, std::size_t size) {
    // The four bytes at 0x3C hold the PE header's offset, so at least 64 bytes are needed.
    if (head == nullptr || size < kNewHeaderOffset + 4 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
    // The test below checks pe > size first so that size - pe cannot wrap: with 4096 bytes and pe
    // 0x100, 3840 bytes remain, enough for the six.
    const std::uint32_t pe = Read32(head + kNewHeaderOffset);
    // The signature and the machine type: six bytes.
    if (pe > size || size - pe < 6) return std::nullopt;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return std::nullopt;
    // The machine field follows the four-byte signature; any other machine value gives none.
    switch (Read16(head + pe + 4)) {
        case kMachineI386: return Width::X86;
        case kMachineAmd64: return Width::X64;
        default: return std::nullopt;
    }
}

std::u16string_view NameOf(WidthSource source) {
    switch (source) {
        case WidthSource::ClickToRun: return u"the Click-to-Run Platform";
        case WidthSource::ExcelImage: return u"the machine type of the excel.exe that App Paths names";
        case WidthSource::Outlook: return u"Outlook's Bitness";
        case WidthSource::Property: return u"the EXCELBITNESS property";
        case WidthSource::None: break;
    }
    return u"nothing";
}

WidthDecision DecideWidth(const WidthEvidence& evidence) {
    WidthDecision d;
    const std::optional<Width> property = WidthOfName(evidence.property);
    const bool given = !evidence.property.empty();
    // An empty property counts as not given, so it is never invalid.
    d.propertyInvalid = given && !property;
    const std::pair<std::optional<Width>, WidthSource> detected[] = {
        {evidence.clickToRun, WidthSource::ClickToRun},
        {evidence.excelImage, WidthSource::ExcelImage},
        {evidence.outlook, WidthSource::Outlook},
    };
    // The first detected width in this order wins even when a later one disagrees: Click-to-Run
    // x64 beside Outlook x86 gives x64 from ClickToRun.
    for (const auto& [width, source] : detected) {
        if (width) {
            d.width = width;
            d.source = source;
            // Set even when the property named the same width, or no width; propertyInvalid can be
            // true alongside it.
            d.propertyIgnored = given;
            return d;
        }
    }
    // Reached only when nothing was detected; an invalid property leaves width empty and source
    // None.
    if (property) {
        d.width = property;
        d.source = WidthSource::Property;
    }
    return d;
}

}  // namespace setup
