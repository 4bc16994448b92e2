"""The 32-bit module's own link command, as CMake generated it, run again with
one procedure more, named in a copy of the module definition: a name under
the other calling convention than the code's (cdecl for stdcall, or the
reverse) fails the link with the linker's message, and the same link passes
when the names agree. Only 32-bit code carries the convention in its symbol
names, so the 64-bit module has nothing to mismatch. Needs no Wine, only
binutils."""
import os
import pathlib
import shlex
import subprocess

import pytest

from conftest import ROOT

BUILD = pathlib.Path(os.environ.get("KESTROVA_BUILD_WIN32", ROOT / "build" / "win32"))
LINK_RULE = BUILD / "CMakeFiles" / "Kestrova.dir" / "link.txt"  # CMake's Makefile generator writes it
REFUSAL = "-Wl,--disable-stdcall-fixup"

PROCEDURE = {
    "stdcall": 'extern "C" int __stdcall KestrovaLinkProbe(int x) { return x + 1; }\n',
    "cdecl": 'extern "C" int KestrovaLinkProbe(int x) { return x + 1; }\n',
}


@pytest.fixture(scope="module")
def link_command():
    """The module's link command, split into arguments; it runs in the build
    directory, where the objects it names are."""
    if not LINK_RULE.is_file():
        pytest.fail(f"{LINK_RULE} is missing: build with cmake --preset win32 && cmake --build --preset win32 "
                    "(CMake's default Makefile generator)")
    commands = [shlex.split(line) for line in LINK_RULE.read_text().splitlines() if " -shared " in line]
    assert len(commands) == 1, LINK_RULE.read_text()
    return commands[0]


def link(command, tmp_path, convention, name, fixup=REFUSAL):
    """Runs the link command with the procedure compiled as `convention` and
    the module definition naming it `name`; writes nothing into the build.
    `fixup` stands in for the refusal of stdcall fixups."""
    compiler = command[0]
    source, probe = tmp_path / f"{convention}.cpp", tmp_path / f"{convention}.o"
    source.write_text(PROCEDURE[convention])
    subprocess.run([compiler, "-c", str(source), "-o", str(probe)], check=True, timeout=300)

    definition = tmp_path / "Kestrova32.def"
    args, replaced = [], set()
    tokens = iter(command)
    for token in tokens:
        if token.endswith(".def"):
            definition.write_text((BUILD / token).read_text() + f"    {name}\n")
            args += [str(definition), str(probe)]
            replaced.add("definition")
        elif token == "-o":
            next(tokens)
            args += ["-o", str(tmp_path / "Kestrova.xll")]
            replaced.add("output")
        elif token.startswith("-Wl,--out-implib,"):
            args.append(f"-Wl,--out-implib,{tmp_path / 'libKestrova.dll.a'}")
        elif token == REFUSAL and fixup != REFUSAL:
            args.append(fixup)
            replaced.add("refusal")
        else:
            args.append(token)
    assert replaced == {"definition", "output"} | ({"refusal"} if fixup != REFUSAL else set()), \
        f"{LINK_RULE}: {command}"
    return subprocess.run(args, cwd=BUILD, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("convention,name,refused", [
    ("stdcall", "KestrovaLinkProbe", True),
    ("cdecl", "KestrovaLinkProbe@4", True),
    ("stdcall", "KestrovaLinkProbe@4", False),
    ("cdecl", "KestrovaLinkProbe", False),
], ids=["stdcall-named-as-cdecl", "cdecl-named-as-stdcall", "stdcall-agrees", "cdecl-agrees"])
def test_the_link_refuses_a_name_under_the_other_convention(link_command, tmp_path, convention, name, refused):
    run = link(link_command, tmp_path, convention, name)
    if not refused:
        assert run.returncode == 0, run.stderr
        assert (tmp_path / "Kestrova.xll").is_file()
        return
    assert run.returncode != 0, f"{name} linked to the {convention} procedure"
    assert f"cannot export {name}: symbol not defined" in run.stderr, run.stderr
    # The refusal is the flag's doing: where fixups are allowed the linker
    # binds the name to the other convention's symbol and the link passes.
    fixed_up = link(link_command, tmp_path, convention, name, fixup="-Wl,--enable-stdcall-fixup")
    assert fixed_up.returncode == 0, fixed_up.stderr
