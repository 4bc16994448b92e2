// What this machine says about Excel, gathered for the installer's decisions
// (excel_width.h, excel_versions.h) and written to the installer's log as it
// is found: the versions this user has, the sources of its width, and
// whether it is running now.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/action/excel_width.h"
#include "installer/action/installer_session.h"

namespace setup {

struct ExcelFound {
    WidthEvidence width;                 // without the property, which the caller adds
    std::vector<std::u16string> versions;  // version keys, from HKCU and from excel.exe's version
};

ExcelFound FindExcel(const InstallerSession& session);

// Whether an EXCEL.EXE of this user runs. One that is certainly another
// user's (in another session of a shared machine: its own settings, not
// these) does not count; one whose owner cannot be told does.
bool ExcelRunning(const InstallerSession& session);

}  // namespace setup
