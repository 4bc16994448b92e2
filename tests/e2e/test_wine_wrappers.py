"""tools/wine/run32 and run64 themselves, with a console program of our own
built by the mingw-w64 compilers: output, exit code, the ANSI code page chosen
by the locale, the exception code a bad pointer raises (qemu-user would make it
an illegal instruction without the fault fixer run32 preloads), and the CPU the
program sees.

run32 runs both ways on every machine that has them, forced with
KESTROVA_I386: natively (where the kernel executes i386 programs) and through
qemu-i386, so the way a machine does not use by default cannot rot unseen. A
way this machine lacks is skipped with its reason; the 32-bit module itself is
never skipped (conftest.require_width)."""
import os
import pathlib
import subprocess

import pytest

from conftest import JAPANESE, WESTERN, WINE_TOOLS, brand, native_processor, require_width, windows_programs_run

PROGRAM = r"""
#include <windows.h>
#include <cpuid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LONG WINAPI report(EXCEPTION_POINTERS* e) {
    printf("exception %08lx\n", (unsigned long)e->ExceptionRecord->ExceptionCode);
    fflush(stdout);
    ExitProcess(3);
    return 0;
}

/* The processor's brand string: the host's own on a real CPU, qemu's name for
   its emulated one under qemu-user. */
static void brand(char out[49]) {
    unsigned int r[12] = {0};
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &r[4 * i], &r[4 * i + 1], &r[4 * i + 2], &r[4 * i + 3]);
    memcpy(out, r, 48);
    out[48] = 0;
}

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(report);
    char cpu[49];
    brand(cpu);
    printf("bits %d acp %u arg %s\n", (int)(sizeof(void*) * 8), GetACP(), argc > 1 ? argv[1] : "");
    printf("cpu %s\n", cpu);
    fflush(stdout);
    if (argc > 2 && strcmp(argv[2], "segv") == 0) {
        volatile int* bad = (int*)(uintptr_t)16;
        *bad = 1;
    }
    if (argc > 2 && strcmp(argv[2], "div") == 0) {
        volatile int zero = 0;
        printf("%d\n", 7 / zero);
    }
    return argc > 2 ? atoi(argv[2]) : 0;
}
"""

# (runner, KESTROVA_I386) per way a program runs.
WAYS = {"run32-native": (32, "native"), "run32-qemu": (32, "qemu"), "run64": (64, None)}


@pytest.fixture(scope="module")
def probes(tmp_path_factory):
    """The program, built once per width."""
    work = tmp_path_factory.mktemp("probe")
    (work / "probe.c").write_text(PROGRAM)
    built = {}
    for bits, arch in ((32, "i686"), (64, "x86_64")):
        exe = work / f"probe{bits}.exe"
        subprocess.run([f"{arch}-w64-mingw32-gcc-win32", "-O1", "-static", "-o", str(exe), str(work / "probe.c")],
                       check=True)
        built[bits] = exe
    return built


@pytest.fixture(params=list(WAYS), ids=list(WAYS))
def way(request, probes):
    bits, i386 = WAYS[request.param]
    require_width(bits)
    if i386:
        ok, said = windows_programs_run(bits, i386)
        if not ok:
            pytest.skip(f"this machine does not run 32-bit programs this way: {said}")
    return bits, i386, probes[bits]


def run(way, *args, locale=WESTERN, env=None):
    bits, i386, exe = way
    env = dict(env or os.environ, LC_ALL=locale)
    if i386:
        env["KESTROVA_I386"] = i386
    return subprocess.run([str(WINE_TOOLS / f"run{bits}"), str(exe), *args], capture_output=True, env=env,
                          timeout=300)


def lines(proc):
    return proc.stdout.decode().splitlines()


@pytest.mark.parametrize("locale,codepage", [(JAPANESE, 932), (WESTERN, 1252)])
def test_output_exit_code_and_code_page(way, locale, codepage):
    bits, _, _ = way
    proc = run(way, "hello", "42", locale=locale)
    assert lines(proc)[0] == f"bits {bits} acp {codepage} arg hello", proc.stderr.decode()
    assert proc.returncode == 42


@pytest.mark.parametrize("fault,code", [("segv", "c0000005"), ("div", "c0000094")])
def test_faults_reach_the_program_as_windows_exceptions(way, fault, code):
    proc = run(way, "x", fault)
    assert lines(proc)[-1] == f"exception {code}", proc.stderr.decode()
    assert proc.returncode == 3


def test_the_way_asked_for_is_the_way_taken(way):
    """Natively the program sees this machine's processor; under qemu-user it
    sees qemu's emulated one."""
    _, i386, _ = way
    cpu = lines(run(way))[1]
    if i386 == "qemu":
        assert cpu.startswith("cpu QEMU TCG CPU"), cpu
    else:
        assert brand(cpu.removeprefix("cpu ")) == native_processor()[0], cpu


def test_run32_falls_back_to_qemu_where_the_kernel_refuses_i386(probes, tmp_path):
    """The default way, on a kernel that cannot exec i386 programs: stood in
    for by a probe whose ELF header names no machine, which every kernel
    refuses to exec."""
    require_width(32)
    ok, said = windows_programs_run(32, "qemu")
    if not ok:
        pytest.skip(f"this machine has no qemu path to fall back to: {said}")
    refused = tmp_path / "refused-probe"
    probe = pathlib.Path(os.environ.get("KESTROVA_OPT", "/opt/kestrova")) / "bin" / "kestrova-i386-probe"
    image = bytearray(probe.read_bytes())
    image[18:20] = (0).to_bytes(2, "little")  # e_machine: EM_NONE
    refused.write_bytes(image)
    refused.chmod(0o755)
    env = dict(os.environ, KESTROVA_I386="auto", KESTROVA_I386_PROBE=str(refused))

    check = subprocess.run([str(WINE_TOOLS / "check"), "32"], capture_output=True, text=True, env=env, timeout=600)
    assert check.stdout.startswith("windows-32: yes (qemu-i386: this kernel does not execute i386 programs"), \
        check.stdout + check.stderr
    proc = run((32, None, probes[32]), "fallback", "7", env=env)
    assert lines(proc)[0] == "bits 32 acp 1252 arg fallback", proc.stderr.decode()
    assert lines(proc)[1].startswith("cpu QEMU TCG CPU")
    assert proc.returncode == 7
