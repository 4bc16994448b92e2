"""What the installer tests share: a Wine prefix of their own, made fresh and
served by one Wine session for as long as the tests need it (the shared prefix
of the other tests is never touched), with msiexec, reg and our programs run
in it; and the registry as `reg export` writes it, read back."""
import contextlib
import os
import pathlib
import select
import shutil
import signal
import subprocess

import pytest

from conftest import WESTERN, WINE_TOOLS, winpath

# The code page Wine writes an installer's verbose log in, by locale.
LOG_CODE_PAGE = {"en_US.UTF-8": "cp1252", "ja_JP.UTF-8": "cp932"}


class WinePrefix:
    """A fresh Wine prefix with a session held open: its server runs from
    start() to stop(), and every program run() starts is one of its
    programs. Created at the path given, removed again at the end."""

    def __init__(self, path: pathlib.Path):
        self.path = path
        self.env = None
        self.session = None

    def start(self, timeout=900):
        shutil.rmtree(self.path, ignore_errors=True)
        env = dict(os.environ, KESTROVA_WINEPREFIX=str(self.path))
        # The session's command says what the session decided, then waits
        # for its standard input to close, which ends the session.
        report = ('printf "ready\\t%s\\t%s\\t%s\\t%s\\n" "$KESTROVA_WINE_SESSION" "$KESTROVA_WINE_SERVER" '
                  '"${KESTROVA_I386_WAY:-}" "${KESTROVA_I386_WAY_FOR:-}"; exec cat >/dev/null')
        self.errors = self.path.with_name(self.path.name + ".session.log")
        self.session = subprocess.Popen([str(WINE_TOOLS / "session"), "/bin/sh", "-c", report], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=open(self.errors, "wb"), start_new_session=True)
        ready, _, _ = select.select([self.session.stdout], [], [], timeout)
        line = self.session.stdout.readline().decode() if ready else ""
        if not line.startswith("ready\t"):
            said = self.errors.read_text(errors="replace")[-2000:]
            self.stop()
            pytest.fail(f"no Wine session for {self.path}: {said}")
        _, session, server, way, way_for = line.rstrip("\n").split("\t")
        env.update(KESTROVA_WINE_SESSION=session, KESTROVA_WINE_SERVER=server)
        if way:
            env.update(KESTROVA_I386_WAY=way, KESTROVA_I386_WAY_FOR=way_for)
        self.env = env
        return self

    def stop(self):
        if self.session is not None:
            try:
                self.session.stdin.close()
                self.session.wait(timeout=120)
            except subprocess.TimeoutExpired:
                os.killpg(self.session.pid, signal.SIGKILL)
                self.session.wait()
            self.session = None
        shutil.rmtree(self.path, ignore_errors=True)
        self.errors.unlink(missing_ok=True)

    def drive_c(self) -> pathlib.Path:
        return self.path / "drive_c"

    def run(self, bits, *args, locale=WESTERN, timeout=300, stdin=None):
        """A Windows program run to its end (32-bit through run32, natively or
        through qemu-i386, 64-bit through run64); killed, with everything it
        started, when it overruns."""
        command = [str(WINE_TOOLS / ("run32" if bits == 32 else "run64")), *map(str, args)]
        proc = subprocess.Popen(command, env=dict(self.env, LC_ALL=locale), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(stdin, timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            pytest.fail(f"{' '.join(command)} did not finish within {timeout} s and was killed")
        return subprocess.CompletedProcess(command, proc.returncode, out, err)

    @contextlib.contextmanager
    def running(self, bits, program, timeout=120):
        """A Windows program that runs while the block does: one that says
        "ready" once started and ends when its standard input closes."""
        command = [str(WINE_TOOLS / ("run32" if bits == 32 else "run64")), str(program)]
        proc = subprocess.Popen(command, env=dict(self.env, LC_ALL=WESTERN), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], timeout)
            said = proc.stdout.readline().strip() if ready else b""
            assert said == b"ready", f"{program} did not start: {said!r}"
            yield proc
        finally:
            try:
                proc.stdin.close()
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()

    def msiexec(self, *args, log, locale=WESTERN, timeout=300):
        """msiexec ARGS /qn with a verbose log: (exit code as Wine passes it
        on, modulo 256; the log as text)."""
        log.unlink(missing_ok=True)
        proc = self.run(32, "msiexec", *args, "/qn", "/l*v", winpath(log), locale=locale, timeout=timeout)
        text = log.read_bytes().decode(LOG_CODE_PAGE[locale], "replace") if log.exists() else ""
        return proc.returncode, text

    def reg_import(self, text: str, work: pathlib.Path):
        """Imports a .reg text (Windows Registry Editor 5.00, as `reg export`
        writes it) with the 64-bit reg: HKLM\\SOFTWARE is the 64-bit view and
        HKLM\\SOFTWARE\\Wow6432Node the 32-bit one."""
        file = work / "import.reg"
        file.write_bytes(("Windows Registry Editor Version 5.00\r\n\r\n" + text.replace("\n", "\r\n"))
                         .encode("utf-16"))
        proc = self.run(64, "reg", "import", winpath(file))
        assert proc.returncode == 0, proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace")

    def reg_export(self, key: str, work: pathlib.Path) -> dict:
        """The key and its subkeys: {key path: {value name: (type, value)}};
        empty when the key is not there."""
        file = work / "export.reg"
        file.unlink(missing_ok=True)
        proc = self.run(64, "reg", "export", key, winpath(file), "/y")
        if proc.returncode != 0:
            return {}
        return parse_reg(file.read_bytes().decode("utf-16"))


def parse_reg(text: str) -> dict:
    """A .reg file as `reg export` writes it: strings ("sz", text), numbers
    ("dword", int) and every other type ("hex(N)" or "hex", bytes)."""
    keys, current = {}, None
    lines = text.replace("\r\n", "\n").split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        # A hex value goes on over lines that end in a backslash (a string
        # ends in a quote, a key in a bracket).
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
            continue
        if current is None or not line or line.startswith("Windows Registry"):
            continue
        if line.startswith("@="):
            name, rest = "", line[2:]
        else:
            assert line.startswith('"'), line
            j, name = 1, ""
            while line[j] != '"':
                if line[j] == "\\":
                    j += 1
                name += line[j]
                j += 1
            rest = line[j + 2:]
        if rest.startswith('"'):
            value, j = "", 1
            while rest[j] != '"':
                if rest[j] == "\\":
                    j += 1
                value += rest[j]
                j += 1
            current[name] = ("sz", value)
        elif rest.startswith("dword:"):
            current[name] = ("dword", int(rest[6:], 16))
        else:
            kind, _, data = rest.partition(":")
            current[name] = (kind, bytes(int(b, 16) for b in data.split(",") if b))
    return keys
