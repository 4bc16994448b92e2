"""What the built modules are as files: machine, exports, imports, version
resource and manifest, and where their vector instructions lie. These need no
Wine, only binutils."""
import re
import subprocess
import xml.etree.ElementTree as ET

import pytest

from conftest import WIDTHS, Target, builds
from pe import PE, RT_MANIFEST, RT_VERSION, fixed_file_info
from release import module_version

ENTRY_POINTS = {"xlAutoOpen", "xlAutoClose", "xlAddInManagerInfo", "xlAddInManagerInfo12", "xlAutoFree",
                "xlAutoFree12"}
# The one stdcall export keeps its decoration on 32-bit, where it means something.
SET_ENTRY = {32: "_SetExcel12EntryPt@4", 64: "SetExcel12EntryPt"}
MACHINE = {32: (0x014C, 0x10B, "pei-i386"), 64: (0x8664, 0x20B, "pei-x86-64")}
# Libraries every Windows installation has; a mingw runtime DLL here would
# make the add-in fail to load on a machine without mingw.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll", "ucrtbase.dll"}


@pytest.fixture(params=builds(WIDTHS))
def module(request):
    t = Target(*request.param)
    if not t.xll.is_file():
        pytest.fail(f"{t.xll} is not built: cmake --preset {t.name} && cmake --build --preset {t.name}")
    dump = subprocess.run([t.objdump, "-p", str(t.xll)], capture_output=True, text=True, check=True).stdout
    return t, dump, PE(t.xll.read_bytes())


def exports(dump):
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    return [m.group(1) for m in re.finditer(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table, re.M)]


def test_machine_and_kind(module):
    t, dump, pe = module
    machine, magic, objdump_format = MACHINE[t.bits]
    assert (pe.machine, pe.magic) == (machine, magic)
    assert pe.characteristics & 0x2000, "not marked as a DLL"
    assert f"file format {objdump_format}" in dump


def test_exactly_the_fifteen_exports(module):
    t, dump, _ = module
    names = exports(dump)
    procedures = {stem + suffix for stem in t.flavour.procedure_stems for suffix in ("4", "12")}
    assert sorted(names) == sorted(ENTRY_POINTS | procedures | {SET_ENTRY[t.bits]})
    assert len(names) == 15
    assert re.search(rf"^Name\s+\S+\s+{re.escape(t.flavour.xll)}$", dump, re.M), \
        f"export directory does not name {t.flavour.xll}"


def imported_libraries(dump):
    return {m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", dump)}


def test_imports_only_system_libraries(module):
    t, dump, _ = module
    imported = imported_libraries(dump)
    assert imported, "no import table found"
    assert imported <= SYSTEM_DLLS, imported - SYSTEM_DLLS
    # A module imports no library Kestrova.xll of its width does not.
    kestrova = Target(t.name, t.bits).xll
    assert imported <= imported_libraries(subprocess.run([t.objdump, "-p", str(kestrova)], capture_output=True,
                                                         text=True, check=True).stdout)
    # XLCall32.dll is bound when first called, never at load time.
    load_time = dump.split("Delay Import", 1)[0] if "Delay Import Tables" in dump else dump
    assert "xlcall32.dll" not in imported_libraries(load_time)


def test_version_resource_and_manifest(module):
    t, _, pe = module
    [version] = pe.resources(RT_VERSION)
    defined = module_version(t.flavour.module)
    assert fixed_file_info(version) == (defined, defined)
    strings = version.decode("utf-16-le", "replace")
    assert defined in strings  # the string table agrees
    assert t.flavour.xll in strings

    [manifest] = pe.resources(RT_MANIFEST)
    root = ET.fromstring(manifest.lstrip(b"\xef\xbb\xbf"))
    levels = [e.attrib.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
    assert levels == ["asInvoker"]


ALIGNED_VECTOR_MOVE = re.compile(r"^v?mov(dqa|dqa32|dqa64|aps|apd|ntdq|ntdqa|ntps|ntpd)$")
# Legacy SSE instructions whose memory operand may lie at any address: the
# unaligned moves and those that read or write fewer than 16 bytes. Every
# other legacy SSE instruction on an xmm register faults on a memory operand
# that is not 16-byte aligned (VEX encodings do not, except the aligned moves).
ANY_ADDRESS_SSE = re.compile(r"^(movdqu|movups|movupd|lddqu|movd|movq|movss|movsd|movhps|movlps|movhpd|movlpd"
                             r"|pinsr[bwdq]|pextr[bwdq]|pmov[sz]x\w+|insertps|extractps)$")


def aligned_accesses(code):
    """The instructions of a function that need a 16-byte aligned address."""
    def needs_alignment(mnemonic, operands):
        if "(" not in operands or not re.search(r"%xmm\d", operands):
            return False
        if ALIGNED_VECTOR_MOVE.match(mnemonic):
            return True
        return not mnemonic.startswith("v") and not ANY_ADDRESS_SSE.match(mnemonic)
    return [i for i in code if needs_alignment(*i)]


def functions_of(disassembly):
    """{function name: [(mnemonic, operands), ...]} from objdump -d. Labels
    that name a section (".gcc_except_table" and the like) are data that
    lies in a code section, not code, and are left out."""
    functions, current = {}, None
    for line in disassembly.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if head:
            current = None if head.group(1).startswith(".") else functions.setdefault(head.group(1), [])
            continue
        instruction = re.match(r"^\s*[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if instruction and current is not None:
            current.append(instruction.groups())
    return functions


# Per module, the one function that runs instructions beyond what every x86
# processor has, reached only after the processor check that chooses it: the
# MD5 transform on AVX-512 registers (AVX encodings), and the SHA-256 transform
# on the SHA extensions, which processors without AVX have too, so it must use
# their legacy SSE encodings.
EXTENSION_TRANSFORM = {"Kestrova": ("MD5TransformAvx512", True), "KestrovaSHA256": ("SHA256TransformShaNi", False)}
SHA_INSTRUCTION = re.compile(r"^sha(1|256)")


def test_extension_instructions_only_in_their_transform(module):
    """The module runs on any x86 processor: only its one extension
    transform uses AVX encodings, SHA instructions or (in the 32-bit module)
    any vector register at all. A 32-bit caller promises only 4-byte stack
    alignment, so that transform always realigns its frame, even where this
    compiler happens to emit no aligned access (the MD5 one today: another
    compiler version or option may spill with aligned moves), and makes no
    aligned access other than to that frame; a 64-bit caller promises 16
    bytes, enough for the xmm registers it uses."""
    t, _, _ = module
    transform, uses_avx = EXTENSION_TRANSFORM[t.flavour.module]
    disassembly = subprocess.run([t.objdump, "-d", "--no-show-raw-insn", str(t.xll)],
                                 capture_output=True, text=True, check=True).stdout
    functions = functions_of(disassembly)
    vector_register = r"%[yz]mm\d|%k[0-7]\b" if t.bits == 64 else r"%[xyz]?mm\d|%k[0-7]\b"

    def vector(mnemonic, operands):
        return mnemonic.startswith("v") or re.search(vector_register, operands)

    def users(test):
        return sorted(name for name, code in functions.items() if any(test(*i) for i in code))

    [name] = [n for n in functions if transform in n]
    sha_users = users(lambda mnemonic, _: SHA_INSTRUCTION.match(mnemonic))
    assert sha_users == ([] if uses_avx else [name])
    code = functions[name]
    if uses_avx or t.bits == 32:
        assert users(vector) == [name]
    else:
        assert users(vector) == []
    assert not [i for i in code if re.search(r"%[yz]mm", i[1])], "wider than xmm: needs more alignment"
    if t.bits == 32:
        assert ("and", "$0xfffffff0,%esp") in code[:8], f"{name} does not realign its frame: {code[:8]}"
        aligned = aligned_accesses(code)
        assert all("%esp" in operands for _, operands in aligned), aligned
