"""End-to-end tests: the built add-in, loaded by xllhost under Wine.

Each test runs the real Windows module (32-bit through tools/wine/run32, 64-bit
through tools/wine/run64) in our Excel-like host and checks what the host
reports against Python's own hashlib and codecs. A width that this machine
cannot run fails its tests with the reason; it is never skipped. The header of
the run says how each width runs (the 32-bit half natively or through
qemu-i386). tools/wine/e2e runs the suite inside one Wine session.

The suites run on every add-in module, each described by its flavour (the
module file, its functions and texts, the digest hashlib gives for them):
Kestrova.xll's tests keep their ids (win32, win64), the companion's carry the
module's suffix (win32-sha256, win64-sha256).

Locations can be overridden with KESTROVA_BUILD_WIN32 / KESTROVA_BUILD_WIN64
(directories holding the modules and xllhost/xllhost.exe).
"""
import dataclasses
import functools
import hashlib
import json
import os
import pathlib
import signal
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
WINE_TOOLS = ROOT / "tools" / "wine"

JAPANESE = "ja_JP.UTF-8"  # Wine's ANSI code page 932
WESTERN = "en_US.UTF-8"  # 1252

# Per module and build: the transforms the module's gate lets run in the
# process the module runs in, the one the module's choosing code picks when
# the test host runs it there (the module times for itself; its own choice is
# not observed), what that timing cost, and whether the processor was this
# machine's or an emulated one (test_gate_follows_the_processor). Said at the
# end of the run.
TRANSFORMS = {}


def pytest_terminal_summary(terminalreporter):
    for name, (digest, allowed, choice, microseconds, how) in sorted(TRANSFORMS.items()):
        terminalreporter.write_line(
            f"{name}: the {digest} gate lets {' and '.join(allowed)} run; the module's choosing code, run by the "
            f"host in the same process, picks {choice} in {microseconds:.0f} us ({how})")


def brand(name: str) -> str:
    """A processor's name with every run of blanks made one space: CPUID pads
    and spaces the name otherwise than the kernel's listing does."""
    return " ".join(name.split())


@functools.lru_cache(maxsize=None)
def native_processor():
    """This machine's processor as the kernel lists it: its name (through
    brand()) and its flags."""
    name, flags = "", frozenset()
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        key, _, value = line.partition(":")
        if key.strip() == "model name" and not name:
            name = brand(value)
        elif key.strip() == "flags" and not flags:
            flags = frozenset(value.split())
    return name, flags


@dataclasses.dataclass(frozen=True)
class Flavour:
    """One add-in module as the tests expect it, written out here rather than
    taken from its sources."""
    module: str  # the file's stem
    id: str  # what the module adds to a test's id ("" for Kestrova.xll)
    hash: str  # hashlib's name of the digest
    word: str  # the digest in the worksheet names: MBSTR2<word>, ...
    stem: str  # the procedures' common start
    title: str  # in the Add-in Manager
    # Per function in table order: argument text, function help, argument help.
    texts: tuple
    empty_help_after_last: bool  # one empty argument help more (12 arguments to xlfRegister)

    @property
    def xll(self):
        return f"{self.module}.xll"

    def digest(self, data: bytes) -> str:
        return hashlib.new(self.hash, data).hexdigest()

    def hasher(self):
        return hashlib.new(self.hash)

    @property
    def empty(self):
        return self.digest(b"")

    @property
    def text_functions(self):
        return [f"MBSTR2{self.word}", f"WCSTR2{self.word}", f"MBSTR2{self.word}UTF8"]

    @property
    def file_function(self):
        return f"FILE2{self.word}"

    @property
    def functions(self):
        return self.text_functions + [self.file_function]

    @property
    def procedure_stems(self):
        """Per function, the procedure's name without its generation's suffix."""
        return [self.stem + p for p in ("mb_string", "wc_string", "utf8_string", "file")]

    def encodings(self, text, ansi_bytes):
        """The digest of each text function: the bytes in the ANSI code page
        as given, UTF-16LE, UTF-8."""
        return dict(zip(self.text_functions, (
            self.digest(ansi_bytes), self.digest(text.encode("utf-16-le", "surrogatepass")),
            self.digest(text.encode("utf-8")))))

    def __repr__(self):
        return self.module


_MD5_TEXT_HELP = "MD5ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。 "
KESTROVA = Flavour(
    module="Kestrova", id="", hash="md5", word="MD5", stem="md5_from_", title="拡張関数(Kestrova.xll)",
    texts=(
        ("文字列", "指定した文字列をMultiByte文字列にしてMD5ハッシュ値を計算し、文字列として返します。", _MD5_TEXT_HELP),
        ("文字列", "指定した文字列をWideChar(UTF-16LE)文字列にしてMD5ハッシュ値を計算し、文字列として返します。",
         _MD5_TEXT_HELP),
        ("文字列", "指定した文字列をUTF-8文字列にしてMD5ハッシュ値を計算し、文字列として返します。", _MD5_TEXT_HELP),
        ("ファイル名", "指定したファイル内容のMD5ハッシュ値を文字列として返します。",
         "MD5ハッシュ化したいファイルをフルパス指定します。指定したファイルを開けないときはエラーになります。必須です。 "),
    ),
    empty_help_after_last=False)

_SHA256_TEXT_HELP = "SHA-256ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。"
SHA256 = Flavour(
    module="KestrovaSHA256", id="sha256", hash="sha256", word="SHA256", stem="sha256_from_",
    title="拡張関数(KestrovaSHA256.xll)",
    texts=(
        ("文字列", "指定した文字列をMultiByte文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", _SHA256_TEXT_HELP),
        ("文字列", "指定した文字列をWideChar(UTF-16LE)文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", _SHA256_TEXT_HELP),
        ("文字列", "指定した文字列をUTF-8文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", _SHA256_TEXT_HELP),
        ("ファイル名", "指定したファイル内容のSHA-256ハッシュ値を文字列として返します。",
         "SHA-256ハッシュ化したいファイルをフルパス指定します。指定したファイルを読み取れないときはエラーになります。必須です。"),
    ),
    empty_help_after_last=True)

FLAVOURS = [KESTROVA, SHA256]


def winpath(path) -> str:
    """The name Wine gives a Unix path: drive Z: is the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def utf16_hex(text: str) -> str:
    return text.encode("utf-16-le", "surrogatepass").hex()


def wine_server_state():
    """Whether the server that this Wine session started still serves the
    prefix, as tools/wine/common.sh tells it."""
    check = subprocess.run(
        ["bash", "-c", '. "$0" && kestrova_session_server_alive && '
                       'echo "the Wine server of this session (pid $KESTROVA_WINE_SERVER) still serves the prefix"',
         str(WINE_TOOLS / "common.sh")], capture_output=True, text=True, timeout=60)
    return (check.stdout + check.stderr).strip()


class HostRun:
    def __init__(self, returncode, events, stderr, seconds):
        self.returncode = returncode
        self.events = events
        self.stderr = stderr
        self.seconds = seconds

    def of(self, kind):
        return [e for e in self.events if e.get("event") == kind]

    @property
    def summary(self):
        summaries = self.of("summary")
        assert len(summaries) == 1, self.describe()
        return summaries[0]

    def describe(self):
        tail = "\n".join(json.dumps(e, ensure_ascii=False)[:300] for e in self.events[-15:])
        said = f"exit {self.returncode}\n--- last events ---\n{tail}\n--- stderr ---\n{self.stderr[-2000:]}"
        if not self.of("summary"):
            # Every way the host ends by itself says why (the summary, an
            # event, a usage line). A Wine program whose server goes away
            # ends with status 0 or 1 and says nothing, so the server tells a
            # run ended by the Wine session from one ended by the host or the
            # add-in.
            said += f"\n--- no summary; the Wine session now ---\n{wine_server_state()}"
        return said

    def assert_clean(self):
        """The host saw no crash and no breach of the protocol, and every
        allocation on either side was given back."""
        assert not self.of("crash"), self.describe()
        assert not self.of("breach"), self.describe()
        assert not self.of("script_error"), self.describe()
        s = self.summary
        assert (s["breaches"], s["host_leaked"], s["host_allocated"]) == (0, 0, s["host_freed"]), self.describe()
        assert self.returncode == 0, self.describe()


class Target:
    """One module of one build, with the host of the same width."""

    def __init__(self, name, bits, flavour=KESTROVA):
        self.name = name
        self.bits = bits
        self.flavour = flavour
        build = pathlib.Path(os.environ.get(f"KESTROVA_BUILD_{name.upper()}", ROOT / "build" / name))
        self.xll = build / flavour.xll
        self.host = build / "xllhost" / "xllhost.exe"
        self.runner = WINE_TOOLS / ("run32" if bits == 32 else "run64")
        self.objdump = ("i686" if bits == 32 else "x86_64") + "-w64-mingw32-objdump"

    def __repr__(self):
        return "-".join(filter(None, (self.name, self.flavour.id)))

    def run(self, script, tmp_path, version="16.0", locale=JAPANESE, host=None, cwd=None, timeout=900):
        """Runs the host on a script (a list of dicts); returns its report."""
        import time

        script_file = tmp_path / f"script-{os.getpid()}-{time.monotonic_ns()}.jsonl"
        script_file.write_text("".join(json.dumps(line) + "\n" for line in script), encoding="utf-8")
        command = [str(self.runner), str(host or self.host), "--version", version,
                   "--addin", winpath(self.xll), "--script", winpath(script_file)]
        env = dict(os.environ, LC_ALL=locale)
        start = time.monotonic()
        # A session of its own, so that a run that hangs can be killed with
        # every process it started (Wine's included) and leaves nothing behind.
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                                start_new_session=True)
        hung = False
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            hung = True
            os.killpg(proc.pid, signal.SIGKILL)
            stdout, stderr = proc.communicate(timeout=60)
        seconds = time.monotonic() - start
        events = []
        for line in stdout.decode("ascii", "replace").splitlines():
            if line.startswith("{"):
                events.append(json.loads(line))
        run = HostRun(proc.returncode, events, stderr.decode("utf-8", "replace"), seconds)
        if hung:
            pytest.fail(f"{self.name}: the host did not finish within {timeout} s and was killed\n{run.describe()}")
        return run


@functools.lru_cache(maxsize=None)
def windows_programs_run(bits, i386=None):
    """tools/wine/check for one width: (whether it runs, check's line). i386
    forces the way 32-bit programs run (KESTROVA_I386: native or qemu)."""
    env = dict(os.environ, KESTROVA_I386=i386) if i386 else None
    proc = subprocess.run([str(WINE_TOOLS / "check"), str(bits)], capture_output=True, text=True, timeout=600,
                          env=env)
    return proc.returncode == 0, proc.stdout.strip() or proc.stderr.strip()


def require_width(bits):
    """Fails (never skips) when this machine cannot run the width: the module
    of that width would otherwise land untested."""
    ok, said = windows_programs_run(bits)
    if not ok:
        pytest.fail(f"this machine cannot run {bits}-bit Windows programs, so the {bits}-bit module cannot be "
                    f"tested: {said}. tools/install-deps installs what Wine needs; tools/wine/check tells again.",
                    pytrace=False)


def pytest_report_header(config):
    """How each width runs here, once at the top of the run (the 32-bit half
    natively or through qemu-i386)."""
    return ["wine: " + windows_programs_run(bits)[1] for bits in (32, 64)]


def built_target(name, bits, flavour=KESTROVA):
    t = Target(name, bits, flavour)
    require_width(t.bits)
    for built in (t.xll, t.host, t.host.parent / "XLCall32.dll"):
        if not built.is_file():
            pytest.fail(f"{built} is not built: cmake --preset {t.name} && cmake --build --preset {t.name}")
    return t


def builds(widths):
    """pytest parameters for every module of the widths given, ids as Target's."""
    return [pytest.param((name, bits, f), id="-".join(filter(None, (name, f.id))))
            for f in FLAVOURS for name, bits in widths]


WIDTHS = [("win32", 32), ("win64", 64)]


@pytest.fixture(params=builds(WIDTHS))
def target(request):
    return built_target(*request.param)


@pytest.fixture(params=builds(WIDTHS[:1]))
def target32(request):
    """The 32-bit modules alone, for what only a 32-bit caller can do."""
    return built_target(*request.param)


def arg_value(value):
    """A registration argument as the host decodes it, in plain Python."""
    if value is None:
        return None
    for key in ("str", "int", "num", "bool", "error"):
        if key in value:
            return value[key]
    return value


def result_of(event):
    """A call's result: the digest text, or ('error', code)."""
    r = event["result"]
    if r is not None and "str" in r:
        return r["str"]
    if r is not None and "error" in r:
        return ("error", r["error"])
    return r


@pytest.fixture(scope="session")
def repository(tmp_path_factory):
    """The sources under test as the one commit of a repository of their own,
    where the release tools run (they package a commit only): made once, so
    that the release tests and the installer tests share its release build."""
    from release import COMMITTED, committed_copy

    directory = tmp_path_factory.mktemp("release") / "Kestrova"
    committed_copy(directory, COMMITTED)
    return directory
