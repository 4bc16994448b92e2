"""The installer (Kestrova-VERSION.msi, from tools/dist) installed, repaired,
upgraded and removed with Wine's msiexec, in a Wine prefix of these tests'
own: what it installs, which module it registers in Excel's start-up list for
each source of Excel's width, how it leaves other add-ins' values, when it
refuses, and the add-ins it registered opened from their registered paths by
the test host as Excel opens them at start-up.

The custom action is a 32-bit DLL; it runs in 32-bit Wine, natively or
through qemu-i386 (run32), and every Wine program here has a time limit."""
import getpass
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import zipfile

import pytest

from conftest import JAPANESE, KESTROVA, ROOT, SHA256, WESTERN, HostRun, built_target, require_width, result_of
from installer import WinePrefix, winpath
from pe import PE
from release import COMMITTED, project_version

# The add-ins the package installs: feature -> the add-in, of which the test
# host calls one function on "abc".
ADDINS = {"MD5": KESTROVA, "SHA256": SHA256}

# Windows Installer's failure, as Wine hands an exit code to the shell.
FAILED = 1603 % 256
LOWER_VERSION = "0.1.0"

# The state each test starts from: no Office, no App Paths entry for Excel.
NO_OFFICE = """
[-HKEY_CURRENT_USER\\Software\\Microsoft\\Office]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Office]
[-HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe]
[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe]
"""
OPTIONS = "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\{}\\Excel\\Options"
UNINSTALL_KEYS = [root + "\\Microsoft\\Windows\\CurrentVersion\\Uninstall" for root in (
    "HKEY_CURRENT_USER\\Software", "HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node")]

# A stand-in for Excel: a program named EXCEL.EXE that runs until its standard
# input closes. Built for both widths; the 32-bit one carries the version
# resource of Excel 2013, the 64-bit one none.
EXCEL = r"""
#include <stdio.h>
int main(void) {
    char line[64];
    printf("ready\n");
    fflush(stdout);
    while (fgets(line, sizeof line, stdin)) {}
    return 0;
}
"""
EXCEL_VERSION = r"""
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION 15,0,5589,1000
PRODUCTVERSION 15,0,5589,1000
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "a stand-in for Excel"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0409, 1200
  END
END
"""


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def expand_sz(text):
    data = (text + "\0").encode("utf-16-le")
    return "hex(2):" + ",".join(f"{b:02x}" for b in data)


def open_value(path):
    return f'/R "{path}"'


class Packages:
    def __init__(self, msi, lower, unzipped):
        self.msi, self.lower, self.unzipped = msi, lower, unzipped


@pytest.fixture(scope="module")
def packages(repository, tmp_path_factory):
    """The unsigned packages of tools/dist, unzipped, and an installer of a
    lower version made of the same files."""
    out = tmp_path_factory.mktemp("installer-dist")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESTROVA_SIGN") and k != "SOURCE_DATE_EPOCH"}
    run = subprocess.run([str(repository / "tools" / "dist"), str(out)], capture_output=True, text=True, env=env,
                         timeout=1800)
    assert run.returncode == 0, run.stdout + run.stderr
    version = project_version()
    unzipped = out / "unzipped"
    with zipfile.ZipFile(out / f"Kestrova-{version}.zip") as z:
        z.extractall(unzipped)
    lower = out / f"Kestrova-{LOWER_VERSION}.msi"
    made = subprocess.run([str(repository / "installer" / "build"), str(lower), LOWER_VERSION, str(unzipped),
                           str(repository / "build" / "release" / "installer" / "KestrovaSetup.dll")],
                          capture_output=True, text=True, env=dict(env, SOURCE_DATE_EPOCH=str(COMMITTED)), timeout=600)
    assert made.returncode == 0, made.stdout + made.stderr
    return Packages(out / f"Kestrova-{version}.msi", lower, unzipped)


@pytest.fixture(scope="module")
def excel_programs(tmp_path_factory):
    """EXCEL.EXE for each width, each in a folder of its own."""
    work = tmp_path_factory.mktemp("excel")
    (work / "excel.c").write_text(EXCEL)
    (work / "version.rc").write_text(EXCEL_VERSION)
    built = {}
    for bits, arch in ((32, "i686"), (64, "x86_64")):
        folder = work / f"office{bits}"
        folder.mkdir()
        sources = [str(work / "excel.c")]
        if bits == 32:
            subprocess.run([f"{arch}-w64-mingw32-windres", str(work / "version.rc"), "-O", "coff", "-o",
                            str(work / "version.o")], check=True)
            sources.append(str(work / "version.o"))
        subprocess.run([f"{arch}-w64-mingw32-gcc-win32", "-O1", "-static", "-o", str(folder / "EXCEL.EXE"), *sources],
                       check=True)
        built[bits] = folder / "EXCEL.EXE"
    return built


@pytest.fixture(scope="module")
def wine():
    """A fresh prefix of this module's own, removed at the end."""
    require_width(32)
    require_width(64)
    prefix = WinePrefix(ROOT / "build" / "wineprefix-installer").start()
    yield prefix
    prefix.stop()


class Machine:
    """The prefix as one test sees it: a clean start, the installer, and what
    the installer left behind."""

    def __init__(self, wine, packages, work):
        self.wine, self.packages, self.work = wine, packages, work
        self.installed = []
        self.user = getpass.getuser()
        self.root = wine.drive_c() / "users" / self.user / "AppData" / "Local" / "Programs" / "Kestrova"

    def setup(self, reg=""):
        self.wine.reg_import(NO_OFFICE + reg, self.work)

    def path(self, width, feature):
        return f"C:\\users\\{self.user}\\AppData\\Local\\Programs\\Kestrova\\{width}\\{ADDINS[feature].xll}"

    def install(self, *properties, msi=None, locale=WESTERN, log="install.log"):
        msi = msi or self.packages.msi
        code, text = self.wine.msiexec("/i", winpath(msi), *properties, log=self.work / log, locale=locale)
        if code == 0 and msi not in self.installed:
            self.installed.append(msi)
        return code, text

    def uninstall(self, msi=None, log="uninstall.log"):
        msi = msi or self.packages.msi
        code, text = self.wine.msiexec("/x", winpath(msi), log=self.work / log)
        if code == 0 and msi in self.installed:
            self.installed.remove(msi)
        return code, text

    def options(self, version="16.0"):
        return self.wine.reg_export(OPTIONS.format(version), self.work).get(OPTIONS.format(version), {})

    def office(self):
        return self.wine.reg_export("HKEY_CURRENT_USER\\Software\\Microsoft\\Office", self.work)

    def files(self):
        return sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*") if p.is_file()) \
            if self.root.exists() else []

    def products(self):
        """The names of the entries in installed programs that are ours,
        wherever Windows Installer keeps them."""
        names = []
        for key in UNINSTALL_KEYS:
            for values in self.wine.reg_export(key, self.work).values():
                name = values.get("DisplayName", ("", ""))[1]
                if name.startswith("Kestrova"):
                    names.append(name)
        return names


@pytest.fixture
def machine(wine, packages, tmp_path):
    m = Machine(wine, packages, tmp_path)
    m.setup()
    yield m
    for msi in list(m.installed):
        code, text = m.uninstall(msi, log="cleanup.log")
        assert code == 0, f"{msi.name} would not uninstall after the test:\n{text[-3000:]}"


def registered(options):
    """The values naming our add-ins, by name."""
    return {name: value for name, (kind, value) in options.items() if kind == "sz" and "Kestrova" in value}


def test_package_is_per_user_with_a_feature_per_add_in(packages):
    info = subprocess.run(["msiinfo", "suminfo", str(packages.msi)], capture_output=True, text=True, check=True).stdout
    word_count = int(re.search(r"^Source: (\d+)", info, re.M).group(1))
    assert word_count & 8, f"the summary does not say 'no elevation':\n{info}"
    assert re.search(rf"^Subject: Kestrova {re.escape(project_version())}$", info, re.M), info
    properties = subprocess.run(["msiinfo", "export", str(packages.msi), "Property"], capture_output=True, text=True,
                                check=True).stdout
    assert not re.search(r"^ALLUSERS\t", properties, re.M), "a per-machine installation"
    features = subprocess.run(["msiinfo", "export", str(packages.msi), "Feature"], capture_output=True, text=True,
                              check=True).stdout.splitlines()[3:]
    assert sorted(line.split("\t")[0] for line in features) == sorted(ADDINS)
    assert all(line.split("\t")[5] == "1" for line in features), "a feature not installed by default"
    # Windows runs a deferred action marked no-impersonate (2048) as
    # LocalSystem when the installation is elevated: its HKCU would be the
    # system's, not the user's. Wine ignores the mark, so only the table shows it.
    actions = subprocess.run(["msiinfo", "export", str(packages.msi), "CustomAction"], capture_output=True,
                             text=True, check=True).stdout.splitlines()[3:]
    types = {line.split("\t")[0]: int(line.split("\t")[1]) for line in actions}
    assert set(types) == {"KestrovaPrepare", "KestrovaApply"}, types
    assert types["KestrovaApply"] & 1024, "the registration is not deferred"
    assert not any(t & 2048 for t in types.values()), f"an action runs without impersonating the user: {types}"


@pytest.mark.parametrize("change, said", [
    ("add x86/Extra.xll x64/Extra.xll", "holds x86/Extra.xll, which no feature"),
    ("remove x64/KestrovaSHA256.xll", "has no x64/KestrovaSHA256.xll, which the package installs"),
], ids=["module-without-feature", "feature-without-module"])
def test_installer_build_refuses_modules_and_features_that_differ(repository, packages, tmp_path, change, said):
    """wixl leaves out a file that no feature names without a word, so the
    build compares the package's modules with the description's features."""
    package = tmp_path / "package"
    shutil.copytree(packages.unzipped, package)
    verb, *files = change.split()
    for name in files:
        if verb == "add":
            shutil.copy(package / name.replace("Extra", "Kestrova"), package / name)
        else:
            (package / name).unlink()
    made = subprocess.run([str(repository / "installer" / "build"), str(tmp_path / "out.msi"), LOWER_VERSION,
                           str(package), str(repository / "build" / "release" / "installer" / "KestrovaSetup.dll")],
                          capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(COMMITTED)),
                          timeout=600)
    assert made.returncode != 0 and said in made.stderr, made.stdout + made.stderr
    assert not (tmp_path / "out.msi").exists()


def test_custom_action_is_32_bit_with_plain_exports_and_system_imports(repository, packages):
    """Windows Installer finds the entry points by their plain names (with
    @4 added, Wine reports an action successful that never ran), and the
    package installs on 32-bit Windows too."""
    dll = repository / "build" / "release" / "installer" / "KestrovaSetup.dll"
    image = dll.read_bytes()
    assert PE(image).machine == 0x014C
    # No symbol table: every package would carry it, and nothing reads it.
    header = struct.unpack_from("<I", image, 0x3C)[0]
    assert struct.unpack_from("<II", image, header + 12) == (0, 0), "the custom action carries its symbols"
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(dll)], capture_output=True, text=True,
                          check=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    assert sorted(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table, re.M)) == ["KestrovaApply", "KestrovaPrepare"]
    imported = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    assert imported <= {"kernel32.dll", "advapi32.dll", "msi.dll", "version.dll", "msvcrt.dll"}, imported


def c2r(platform):
    return f"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration]\n\"Platform\"=\"{platform}\"\n"


OUTLOOK_X86 = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Office\\16.0\\Outlook]\n\"Bitness\"=\"x86\"\n"
APP_PATHS_64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe"
APP_PATHS_HKCU = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe"
APP_PATHS_32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe"
OFFICE16_EXCEL = "%ProgramFiles%\\Microsoft Office\\root\\Office16\\EXCEL.EXE"
OFFICE15_EXCEL = "%ProgramFiles%\\Microsoft Office\\Office15\\EXCEL.EXE"
MISSING_EXCEL = "C:\\nowhere\\EXCEL.EXE"

def office16_excel(machine, programs):
    """A 64-bit excel.exe where 64-bit Office puts it, named as its App Paths
    entry names it: a 32-bit process expands %ProgramFiles% to the other
    folder."""
    office = machine.wine.drive_c() / "Program Files" / "Microsoft Office" / "root" / "Office16"
    office.mkdir(parents=True, exist_ok=True)
    (office / "EXCEL.EXE").write_bytes(programs[64].read_bytes())
    return f"[{APP_PATHS_64}]\n@={expand_sz(OFFICE16_EXCEL)}\n"


def office15_excel(machine, programs):
    """A 32-bit excel.exe where 32-bit Office puts it, named by the entry of
    the 32-bit view: %ProgramFiles% there is the 32-bit folder, as the 32-bit
    programs that read it expand it."""
    office = machine.wine.drive_c() / "Program Files (x86)" / "Microsoft Office" / "Office15"
    office.mkdir(parents=True, exist_ok=True)
    (office / "EXCEL.EXE").write_bytes(programs[32].read_bytes())
    return f"[{APP_PATHS_32}]\n@={expand_sz(OFFICE15_EXCEL)}\n"


# Each source of Excel's width, and the property: (the registry as the case
# has it, properties, width, version registered with, what the log says).
WIDTH_CASES = {
    "click-to-run x64": (lambda m, p: c2r("x64"), [], "x64", "16.0", "as the Click-to-Run Platform says"),
    "click-to-run x86": (lambda m, p: c2r("x86"), [], "x86", "16.0", "as the Click-to-Run Platform says"),
    "excel.exe x64 under %ProgramFiles%": (office16_excel, [], "x64", "16.0", "as the machine type of the excel.exe"),
    "excel.exe x86 of Excel 2013": (lambda m, p: f"[{APP_PATHS_32}]\n@={reg_string(winpath(p[32]))}\n", [], "x86",
                                    "15.0", "as the machine type of the excel.exe"),
    "excel.exe x86 under %ProgramFiles% of the 32-bit view": (office15_excel, [], "x86", "15.0",
                                                             "as the machine type of the excel.exe"),
    "a stale entry in HKCU before one that names excel.exe": (
        lambda m, p: f"[{APP_PATHS_HKCU}]\n@={reg_string(MISSING_EXCEL)}\n" + office16_excel(m, p),
        [], "x64", "16.0", "as the machine type of the excel.exe"),
    "outlook x86 alone": (lambda m, p: OUTLOOK_X86, [], "x86", "16.0", "as Outlook's Bitness says"),
    "sources that tell nothing, then outlook": (
        lambda m, p: ("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration]\n"
                      "\"Platform\"=dword:00000040\n"
                      f"[{APP_PATHS_64}]\n@={reg_string(MISSING_EXCEL)}\n" + OUTLOOK_X86),
        [], "x86", "16.0", "Click-to-Run Platform is not a string"),
    "EXCELBITNESS with nothing detected": (lambda m, p: "", ["EXCELBITNESS=x64"], "x64", "16.0",
                                           "as the EXCELBITNESS property says"),
    "EXCELBITNESS against a detected width": (lambda m, p: c2r("x86"), ["EXCELBITNESS=x64"], "x86", "16.0",
                                              "EXCELBITNESS=x64 is ignored"),
}


@pytest.mark.parametrize("case", list(WIDTH_CASES), ids=list(WIDTH_CASES))
def test_width_from_each_source(machine, excel_programs, case):
    setup, properties, width, version, said = WIDTH_CASES[case]
    machine.setup(setup(machine, excel_programs))
    code, log = machine.install(*properties)
    assert code == 0, log[-3000:]
    assert said in log
    other = "x86" if width == "x64" else "x64"
    values = registered(machine.options(version))
    assert sorted(values.values()) == sorted(open_value(machine.path(width, f)) for f in ADDINS), log[-3000:]
    assert not any(other in v for v in values.values())
    # Only with the version found, or 16.0 when none was.
    assert {key.split("\\")[4] for key in machine.office() if key.count("\\") >= 4} == {version}


# Why nothing was installed, and what to do, in the user's language.
@pytest.mark.parametrize("locale,properties,why,what", [
    (WESTERN, [], "no Excel was found on this PC", "run msiexec with the property EXCELBITNESS=x64 (64-bit Excel)"),
    (JAPANESE, [], "この PC に Excel が見つからないため", "EXCELBITNESS=x64（64 ビット版 Excel）または"),
    (WESTERN, ["EXCELBITNESS=64"], "No Excel was found on this PC to decide instead",
     "The property EXCELBITNESS must be x64 (64-bit Excel) or x86 (32-bit Excel)"),
], ids=["english", "japanese", "a property that names no width"])
def test_nothing_tells_the_width_so_nothing_is_installed(machine, locale, properties, why, what):
    code, log = machine.install(*properties, locale=locale)
    assert code == FAILED
    assert why in log and what in log, log[-3000:]
    assert machine.files() == []
    assert machine.office() == {}
    assert machine.products() == []


def others(options):
    return {name: value for name, value in options.items() if "Kestrova" not in str(value[1])}


OTHER = open_value("C:\\Program Files\\Other\\other.xll")
THIRD = "C:\\tools\\third.xlam"
FIRST, LATER = open_value("C:\\a.xll"), open_value("C:\\b.xll")


def test_other_add_ins_keep_their_places(machine):
    machine.setup(f"[{OPTIONS.format('16.0')}]\n\"OPEN\"={reg_string(OTHER)}\n\"OPEN1\"={reg_string(THIRD)}\n"
                  + c2r("x64"))
    before = machine.options()
    code, log = machine.install()
    assert code == 0, log[-3000:]
    after = machine.options()
    names = [f"OPEN{i + 2}" for i in range(len(ADDINS))]
    assert registered(after) == {n: open_value(machine.path("x64", f)) for n, f in zip(names, ADDINS)}
    assert others(after) == before

    code, log = machine.uninstall()
    assert code == 0, log[-3000:]
    assert machine.options() == before
    assert machine.files() == []


def test_removal_from_the_middle_closes_the_gap(machine):
    """Ours first, then another add-in and a value of another type after
    them: once ours are gone, the others are next in line, in their order,
    each as it was."""
    machine.setup(f"[{OPTIONS.format('16.0')}]\n\"OPEN\"={reg_string(FIRST)}\n" + c2r("x86"))
    code, log = machine.install()
    assert code == 0, log[-3000:]
    after = len(ADDINS) + 1
    machine.wine.reg_import(f"[{OPTIONS.format('16.0')}]\n\"OPEN{after}\"={reg_string(LATER)}\n"
                            f"\"OPEN{after + 1}\"=dword:00000007\n", machine.work)
    code, log = machine.uninstall()
    assert code == 0, log[-3000:]
    assert machine.options() == {"OPEN": ("sz", FIRST), "OPEN1": ("sz", LATER), "OPEN2": ("dword", 7)}
    assert f"renamed OPEN{after} to OPEN1" in log


def test_unusual_values_keep_their_places(machine):
    """A binary value, a gap, an over-long string and a string of an odd
    number of bytes without a terminator: ours fill the gap first, and once
    they are removed the list is closed up, every other value moved whole."""
    long_text = open_value("C:\\" + "x" * 40000 + ".xll")
    machine.setup(f"[{OPTIONS.format('16.0')}]\n\"OPEN\"=hex:01,02,03\n\"OPEN2\"={reg_string(long_text)}\n"
                  f"\"OPEN3\"=hex(1):43,00,3a,00,5c\n\"OPEN4\"={reg_string(OTHER)}\n" + c2r("x64"))
    before = machine.options()
    assert before["OPEN2"] == ("sz", long_text)
    code, log = machine.install()
    assert code == 0, log[-3000:]
    places = ["OPEN1"] + [f"OPEN{5 + i}" for i in range(len(ADDINS) - 1)]
    assert registered(machine.options()) == {p: open_value(machine.path("x64", f)) for p, f in zip(places, ADDINS)}
    code, log = machine.uninstall()
    assert code == 0, log[-3000:]
    assert machine.options() == {"OPEN": before["OPEN"], "OPEN1": before["OPEN2"], "OPEN2": before["OPEN3"],
                                 "OPEN3": before["OPEN4"]}


def test_installing_again_or_repairing_adds_nothing(machine):
    machine.setup(c2r("x64"))
    assert machine.install()[0] == 0
    first = machine.options()
    code, log = machine.install(log="again.log")
    assert code == 0, log[-3000:]
    assert machine.options() == first
    # A repair puts back a value that went missing, and only that.
    name = sorted(registered(first))[0]
    machine.wine.reg_import(f"[{OPTIONS.format('16.0')}]\n\"{name}\"=-\n", machine.work)
    assert name not in machine.options()
    # What a repair from installed programs asks (Wine's msiexec /f does not
    # find a per-user product).
    code, log = machine.install("REINSTALL=ALL", "REINSTALLMODE=omus", log="repair.log")
    assert code == 0, log[-3000:]
    assert machine.options() == first


def test_upgrade_replaces_the_lower_version_in_place(machine):
    machine.setup(c2r("x64"))
    code, log = machine.install(msi=machine.packages.lower, log="lower.log")
    assert code == 0, log[-3000:]
    assert machine.products() == [f"Kestrova {LOWER_VERSION}"]
    assert len(registered(machine.options())) == len(ADDINS)

    code, log = machine.install()
    assert code == 0, log[-3000:]
    machine.installed.remove(machine.packages.lower)
    assert machine.products() == [f"Kestrova {project_version()}"]
    assert sorted(registered(machine.options()).values()) == sorted(open_value(machine.path("x64", f)) for f in ADDINS)
    assert len(machine.files()) == 3 + 2 * len(ADDINS)

    # The lower version does not go back over the later one (its launch
    # condition stops it; Wine's log of a silent run leaves out the message).
    installed = machine.options()
    code, log = machine.install(msi=machine.packages.lower, log="downgrade.log")
    assert code == FAILED
    assert re.search(r"^Property\(S\): KESTROVANEWER = \{", log, re.M), log[-3000:]
    assert machine.products() == [f"Kestrova {project_version()}"]
    assert machine.options() == installed


def test_features_chosen_alone_upgraded_and_changed(machine):
    """ADDLOCAL installs one add-in alone; after an upgrade and after each
    change (a feature added, one removed) the files and the values agree,
    one value per add-in installed."""
    machine.setup(c2r("x64"))

    def installed():
        files = machine.files()
        features = {f for f, addin in ADDINS.items() if f"x86/{addin.xll}" in files and f"x64/{addin.xll}" in files}
        assert len(files) == 3 + 2 * len(features), files
        values = sorted(registered(machine.options()).values())
        assert values == sorted(open_value(machine.path("x64", f)) for f in features)
        return features

    code, log = machine.install("ADDLOCAL=SHA256", msi=machine.packages.lower, log="lower.log")
    assert code == 0, log[-3000:]
    assert installed() == {"SHA256"}
    code, log = machine.install()
    assert code == 0, log[-3000:]
    machine.installed.remove(machine.packages.lower)
    # The package asks to keep the features chosen (MigrateFeatures), which
    # Wine's msiexec does not do: MD5 may be there too.
    assert "SHA256" in installed()
    code, log = machine.install("REMOVE=MD5", log="drop.log")
    assert code == 0, log[-3000:]
    assert installed() == {"SHA256"}
    code, log = machine.install("ADDLOCAL=MD5", log="add.log")
    assert code == 0, log[-3000:]
    assert installed() == {"MD5", "SHA256"}
    code, log = machine.install("REMOVE=SHA256", log="remove.log")
    assert code == 0, log[-3000:]
    assert installed() == {"MD5"}


def test_a_running_excel_stops_install_and_uninstall(machine, excel_programs):
    machine.setup(c2r("x64"))
    with machine.wine.running(64, excel_programs[64]):
        code, log = machine.install()
    assert code == FAILED
    assert "Setup cannot continue while Excel is running" in log, log[-3000:]
    assert machine.files() == [] and machine.office() == {} and machine.products() == []

    assert machine.install()[0] == 0
    installed = machine.options()
    with machine.wine.running(64, excel_programs[64]):
        code, log = machine.uninstall()
    assert code == FAILED
    assert "Setup cannot continue while Excel is running" in log, log[-3000:]
    assert machine.options() == installed
    assert len(machine.files()) == 3 + 2 * len(ADDINS)


@pytest.mark.parametrize("bits,width", [(32, "x86"), (64, "x64")], ids=["win32", "win64"])
def test_excel_like_host_opens_what_was_registered(machine, bits, width, tmp_path):
    """The test host reads the start-up list as Excel does, opens each
    add-in from the path registered and calls one function of each."""
    target = built_target(f"win{bits}", bits)
    machine.setup(c2r(width))
    assert machine.install()[0] == 0
    script = tmp_path / "script.jsonl"
    calls = [f.text_functions[-1] for f in ADDINS.values()]
    script.write_text("".join(f'{{"call":"{name}","text":"abc"}}\n' for name in calls))
    proc = machine.wine.run(bits, target.host, "--startup", "--version", "16.0", "--script", winpath(script),
                            locale=JAPANESE)
    run = HostRun(proc.returncode, [json.loads(l) for l in proc.stdout.decode().splitlines() if l.startswith("{")],
                  proc.stderr.decode(errors="replace"), 0)
    run.assert_clean()
    assert [v["path"] for v in run.of("startup")[0]["values"]] == [machine.path(width, f) for f in ADDINS]
    assert [e["module"].lower() for e in run.of("load")] == [machine.path(width, f).lower() for f in ADDINS]
    assert [(e["call"], result_of(e)) for e in run.of("call")] == [
        (name, f.digest(b"abc")) for name, f in zip(calls, ADDINS.values())]
