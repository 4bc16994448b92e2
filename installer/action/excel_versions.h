// Which versions of Excel to register the add-ins with. Each version keeps
// its start-up list under HKCU\Software\Microsoft\Office\<key>\Excel\Options,
// where the key is "11.0" (Excel 2003), "12.0" (2007), "14.0" (2010), "15.0"
// (2013) or "16.0" (2016 and later, Microsoft 365 included). The custom action
// finds the keys this user has and the version of the excel.exe that App
// Paths names; the rules are here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/action/excel_width.h"

namespace setup {

inline constexpr std::array<std::u16string_view, 5> kExcelVersionKeys = {u"11.0", u"12.0", u"14.0", u"15.0",
                                                                         u"16.0"};

// The key of Office's settings, the same path under HKCU and HKLM, or a key
// below it: OfficeKey(u"16.0\\Excel") is Software\Microsoft\Office\16.0\Excel.
std::u16string OfficeKey(std::u16string_view below = {});

// The key of a version from the major number of excel.exe's file version:
// 16 gives "16.0". A number of no version above gives none.
std::optional<std::u16string> VersionKeyOfMajor(std::uint32_t major);

// Whether a subkey of HKCU\Software\Microsoft\Office is named like a version
// ("16.0", "9.0"): where a start-up list of ours could be, whichever
// versions this machine has now.
bool LooksLikeVersionKey(std::u16string_view name);

// The versions to register with: those found, in the order of
// kExcelVersionKeys and each once; 16.0 when none was found (Excel not
// started yet by this user), which is what any Excel installed today uses.
std::vector<std::u16string> VersionsToRegister(const std::vector<std::u16string>& found);

// The width of the module a version loads: Excel 2003 and 2007 exist only as
// 32-bit programs, whatever width a later Excel beside them has.
Width WidthForVersion(std::u16string_view key, Width detected);

}  // namespace setup
