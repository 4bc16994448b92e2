// The custom action's two entry points, which Windows Installer calls by
// name from the package's CustomAction table:
//
//   KestrovaPrepare  immediate, early in the installation (before anything is
//                    changed): refuses while Excel runs, tells which add-in
//                    modules the transaction keeps and which it drops, finds
//                    Excel's versions and width, and stops with a message
//                    when a module is to be registered but no width is
//                    known. Hands its decisions to KestrovaApply.
//   KestrovaApply    deferred, the last step of the installation: changes
//                    each version's start-up list accordingly.
//
// The pair serves install, repair, change, uninstall and the removal half of
// an upgrade alike, because the immediate action asks for the state of every
// feature after the transaction rather than for the kind of transaction.
// Both are boundaries: nothing escapes them, and what they did is in the log.
#include <windows.h>
#include <msi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer/action/action_data.h"
#include "installer/action/ascii_text.h"
#include "installer/action/excel_found.h"
#include "installer/action/excel_versions.h"
#include "installer/action/installer_session.h"
#include "installer/action/messages.h"
#include "installer/action/open_values.h"
#include "installer/action/registry.h"
#include "installer/action/wide.h"

namespace setup {

namespace {

// The package's two folders of add-in modules, by their Directory entries.
const std::u16string kX86Folder = u"AddInsX86";
const std::u16string kX64Folder = u"AddInsX64";
const std::u16string kApplyAction = u"KestrovaApply";

bool Japanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

UINT Refuse(const InstallerSession& session, Message message) {
    session.Stop(TextOf(message, Japanese()));
    return ERROR_INSTALL_FAILURE;
}

// The modules of the package, feature by feature: the file each feature
// installs into each of the two folders.
std::optional<std::map<std::u16string, Module>> PackageModules(const InstallerSession& session) {
    const auto files = session.Files();
    const auto x86 = session.TargetPath(kX86Folder), x64 = session.TargetPath(kX64Folder);
    if (!files || !x86 || !x64) return std::nullopt;
    std::map<std::u16string, Module> modules;
    for (const auto& f : *files) {
        if (f.directory == kX86Folder) modules[f.feature].x86 = *x86 + f.name;
        else if (f.directory == kX64Folder) modules[f.feature].x64 = *x64 + f.name;
    }
    for (const auto& [feature, module] : modules)
        if (module.x86.empty() || module.x64.empty()) return std::nullopt;
    return modules;
}

UINT Prepare(const InstallerSession& session) {
    if (ExcelRunning(session)) return Refuse(session, Message::ExcelRunning);

    const auto modules = PackageModules(session);
    if (!modules) {
        session.Log(u"the package's add-in modules cannot be read from its tables; the package is damaged");
        return ERROR_INSTALL_FAILURE;
    }
    ActionData data;
    for (const auto& [feature, module] : *modules) {
        const std::optional<bool> kept = session.FeatureKept(feature);
        if (!kept) {
            session.Log(u"the state of the feature " + feature + u" cannot be read");
            return ERROR_INSTALL_FAILURE;
        }
        session.Log(u"feature " + feature + (*kept ? u": installed afterwards" : u": not installed afterwards"));
        (*kept ? data.kept : data.dropped).push_back(module);
    }

    if (!data.kept.empty()) {
        ExcelFound found = FindExcel(session);
        found.width.property = session.Property(u"EXCELBITNESS").value_or(u"");
        const WidthDecision decision = DecideWidth(found.width);
        if (decision.propertyInvalid)
            session.Log(u"EXCELBITNESS=" + found.width.property + u" names no width (x86 or x64)");
        if (!decision.width)
            return Refuse(session, decision.propertyInvalid ? Message::PropertyInvalid : Message::WidthUnknown);
        session.Log(u"Excel is " + std::u16string(NameOf(*decision.width)) + u", as " +
                    std::u16string(NameOf(decision.source)) + u" says" +
                    (decision.propertyIgnored ? u"; EXCELBITNESS=" + found.width.property + u" is ignored" : u""));
        const std::vector<std::u16string> versions = VersionsToRegister(found.versions);
        if (found.versions.empty()) session.Log(u"no version of Excel found for this user; registering with 16.0");
        for (const std::u16string& version : versions)
            data.targets.push_back({version, WidthForVersion(version, *decision.width)});
    }

    if (!session.SetProperty(kApplyAction, Serialize(data))) {
        session.Log(u"cannot hand the decisions to " + kApplyAction);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

std::u16string Describe(const Change& change) {
    switch (change.kind) {
        case Change::Kind::Remove: return u"removed " + change.name;
        case Change::Kind::Rename: return u"renamed " + change.name + u" to " + change.to;
        case Change::Kind::Add: return u"added " + change.name + u" = " + change.data;
    }
    return {};
}

// Carries out the changes planned for one Options key, whose values as read
// before planning are `values`; false when one failed (the others are still
// made: each leaves the list whole).
bool ApplyChanges(const InstallerSession& session, HKEY options, const std::u16string& where,
                  const std::vector<NamedValue>& values, const std::vector<Change>& changes) {
    bool all = true;
    for (const Change& change : changes) {
        LONG status = ERROR_SUCCESS;
        switch (change.kind) {
            case Change::Kind::Remove:
                status = RegDeleteValueW(options, Wide(change.name));
                break;
            case Change::Kind::Rename: {
                // The value moves whole: its type and bytes, whatever they
                // are. No change before this one touched it: removals and
                // earlier renames only free places below it.
                const auto named = std::find_if(values.begin(), values.end(),
                                                [&](const NamedValue& v) { return v.name == change.name; });
                if (named == values.end()) {
                    status = ERROR_FILE_NOT_FOUND;
                    break;
                }
                const RawValue& value = named->value;
                status = RegSetValueExW(options, Wide(change.to), 0, value.type,
                                        value.bytes.empty() ? nullptr : value.bytes.data(),
                                        static_cast<DWORD>(value.bytes.size()));
                if (status == ERROR_SUCCESS) status = RegDeleteValueW(options, Wide(change.name));
                break;
            }
            case Change::Kind::Add: {
                const std::u16string& text = change.data;
                status = RegSetValueExW(options, Wide(change.name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
                break;
            }
        }
        if (status == ERROR_SUCCESS) {
            session.Log(where + u": " + Describe(change));
        } else {
            session.Log(where + u": FAILED (error " + Decimal(static_cast<unsigned long>(status)) + u"): " +
                        Describe(change));
            all = false;
        }
    }
    return all;
}

// One version's start-up list brought to what the data asks; false when a
// change could not be made.
bool ApplyToVersion(const InstallerSession& session, const ActionData& data, const std::u16string& version) {
    const KeyWork work = WorkFor(data, version);
    if (work.remove.empty() && work.add.empty()) return true;
    const std::u16string path = OfficeKey(version + u"\\Excel\\Options");
    const std::u16string where = u"HKCU\\" + path;
    LONG status = ERROR_SUCCESS;
    Key options = work.add.empty() ? Key::Open(HKEY_CURRENT_USER, path, KEY_QUERY_VALUE | KEY_SET_VALUE, &status)
                                   : Key::Create(HKEY_CURRENT_USER, path, KEY_QUERY_VALUE | KEY_SET_VALUE, &status);
    if (!options) {
        if (work.add.empty() && status == ERROR_FILE_NOT_FOUND) return true;
        session.Log(where + u": cannot open (error " + Decimal(static_cast<unsigned long>(status)) + u")");
        return false;
    }
    std::vector<NamedValue> raw;
    if (!ReadAllValues(options.get(), raw)) {
        session.Log(where + u": cannot read its values; left as it is");
        return false;
    }
    std::vector<OpenValue> values;
    for (const NamedValue& v : raw) {
        const std::optional<std::u16string> text = TextOf(v.value);
        values.push_back({v.name, text.has_value(), text.value_or(u"")});
    }
    const std::vector<Change> changes = PlanChanges(values, work.remove, work.add);
    if (changes.empty()) session.Log(where + u": already as it should be");
    return ApplyChanges(session, options.get(), where, raw, changes);
}

UINT Apply(const InstallerSession& session) {
    // KestrovaPrepare never hands over an empty text: each of the package's
    // modules is kept or dropped, one line each. An empty one is data lost.
    const std::optional<std::u16string> text = session.Property(u"CustomActionData");
    const std::optional<ActionData> data = text && !text->empty() ? ParseActionData(*text) : std::nullopt;
    if (!data) {
        session.Log(u"the data from KestrovaPrepare cannot be read; nothing changed");
        return ERROR_INSTALL_FAILURE;
    }
    // Every version that has a start-up list may hold a value of ours; the
    // targets get theirs even where Excel has not made the list yet.
    std::vector<std::u16string> versions;
    for (const Target& t : data->targets) versions.push_back(t.version);
    if (Key office = Key::Open(HKEY_CURRENT_USER, OfficeKey(), KEY_READ)) {
        for (const std::u16string& name : SubkeyNames(office.get())) {
            if (!LooksLikeVersionKey(name)) continue;
            bool listed = false;
            for (const std::u16string& v : versions) listed = listed || v == name;
            if (!listed) versions.push_back(name);
        }
    }
    bool all = true;
    for (const std::u16string& version : versions) all = ApplyToVersion(session, *data, version) && all;
    if (all) return ERROR_SUCCESS;
    // A registration that failed fails the installation, which the user then
    // sees; a removal that failed leaves a value behind, which must not keep
    // the add-ins from being uninstalled.
    if (!data->kept.empty()) return ERROR_INSTALL_FAILURE;
    session.Log(u"some values of ours could not be removed (above); the uninstallation goes on");
    return ERROR_SUCCESS;
}

template <class Step> UINT Boundary(MSIHANDLE install, Step step) noexcept {
    try {
        const InstallerSession session(install);
        return step(session);
    } catch (...) {
        try {
            InstallerSession(install).Log(u"stopped by an unexpected failure");
        } catch (...) {
        }
        return ERROR_INSTALL_FAILURE;
    }
}

}  // namespace

}  // namespace setup

extern "C" __declspec(dllexport) UINT __stdcall KestrovaPrepare(MSIHANDLE install) {
    return setup::Boundary(install, setup::Prepare);
}

extern "C" __declspec(dllexport) UINT __stdcall KestrovaApply(MSIHANDLE install) {
    return setup::Boundary(install, setup::Apply);
}
