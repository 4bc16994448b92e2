// Whether the Excel on this machine is 32-bit or 64-bit, which decides the
// module registered: Excel loads only an add-in of its own width and shows a
// "file format" error for the other at every start.
//
// The evidence, in the order it is trusted: the Click-to-Run configuration's
// Platform, the machine type in the header of the excel.exe that App Paths
// names, Outlook's Bitness. What is detected wins; only when nothing is does
// the EXCELBITNESS property decide (set by IT installing before Office). The
// gathering is the custom action's (it reads the registry and files); the
// decision is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

enum class Width { X86, X64 };

// "x86" or "x64", the words the Platform and Bitness values and the property use.
std::u16string_view NameOf(Width width);

// The width a Platform, Bitness or EXCELBITNESS text names: x86 or x64 without
// regard to case, blanks around ignored. Anything else names none.
std::optional<Width> WidthOfName(std::u16string_view text);

// The width of a Windows program from the first bytes of its file: the
// machine type in its PE header, i386 or AMD64. Anything else, a header that
// lies beyond the bytes given or no PE image at all, tells nothing.
std::optional<Width> WidthOfImage(const std::uint8_t* head, std::size_t size);

enum class WidthSource { ClickToRun, ExcelImage, Outlook, Property, None };
std::u16string_view NameOf(WidthSource source);

struct WidthEvidence {
    std::optional<Width> clickToRun;
    std::optional<Width> excelImage;
    std::optional<Width> outlook;
    std::u16string property;  // EXCELBITNESS as given, empty when not
};

struct WidthDecision {
    std::optional<Width> width;
    WidthSource source = WidthSource::None;
    bool propertyIgnored = false;  // the property was given, but a detected width decided
    bool propertyInvalid = false;  // the property was given but names no width
};

WidthDecision DecideWidth(const WidthEvidence& evidence);

}  // namespace setup
