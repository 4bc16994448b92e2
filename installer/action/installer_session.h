// What the custom action asks of and tells Windows Installer: its log, the
// message that stops an installation, properties, feature states, target
// folders, and the add-in modules the package carries.
#pragma once

#include <windows.h>
#include <msi.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class InstallerSession {
public:
    explicit InstallerSession(MSIHANDLE install) : install_(install) {}

    // A line in the installer's log, prefixed with "Kestrova: ".
    void Log(std::u16string_view text) const;
    // The message of an installation that stops: shown to the user (unless
    // the installation is silent) and written to the log.
    void Stop(std::u16string_view message) const;

    // None when it cannot be read; a property that is not set is empty.
    std::optional<std::u16string> Property(const std::u16string& name) const;
    bool SetProperty(const std::u16string& name, const std::u16string& value) const;

    // Whether a feature is installed once this transaction is over: what it
    // is being set to, or what it was when nothing changes it. A feature
    // whose components have registry key paths reports itself installed
    // from the source on some implementations; that counts as installed.
    std::optional<bool> FeatureKept(const std::u16string& feature) const;

    // The full path of a folder of the package, ending in a backslash.
    std::optional<std::u16string> TargetPath(const std::u16string& directory) const;

    // The files the package installs, each with its folder's Directory
    // entry and the feature that installs it.
    struct PackageFile {
        std::u16string feature;
        std::u16string directory;
        std::u16string name;  // the long name
    };
    std::optional<std::vector<PackageFile>> Files() const;

private:
    MSIHANDLE install_;
};

}  // namespace setup
