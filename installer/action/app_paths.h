// The excel.exe that Excel's App Paths entry names, as a path to open. The
// entry's value may be quoted and may hold environment variables; a 32-bit
// process (which the custom action is, on 64-bit Windows too) would expand
// %ProgramFiles% to the 32-bit folder, where a 64-bit Excel is not.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The path without the quotes around it, if it has them, and without blanks
// around it.
std::u16string UnquotedPath(std::u16string_view value);

// The text with %ProgramFiles% and %CommonProgramFiles% (in any case) named
// as the 64-bit folders are, %ProgramW6432% and %CommonProgramW6432%, so that
// expanding it gives the folders a 64-bit program sees. Only for an entry
// that 64-bit programs read, and on a system that has those variables: 32-bit
// Windows has one folder of each.
std::u16string WithSixtyFourBitFolders(std::u16string_view text);

}  // namespace setup
