// The messages the installer shows when it stops, in the user's language:
// Japanese where the user's display language is Japanese, English elsewhere.
// Each says why nothing was installed or removed and what to do.
#pragma once

#include <string_view>

namespace setup {

enum class Message {
    ExcelRunning,     // Excel rewrites its add-in list when it closes
    WidthUnknown,     // no Excel found and no EXCELBITNESS given
    PropertyInvalid,  // no Excel found, and EXCELBITNESS names no width
};

std::u16string_view TextOf(Message message, bool japanese);

}  // namespace setup
