"""The file function of each module (FILE2MD5, FILE2SHA256) on files of sizes
around its 2048-byte reads, a large file, a Japanese file name, paths that
cannot be opened (#N/A), paths that name a device or a pipe (#N/A at once, and
a pipe is never opened), and paths that open to something that cannot be read
to its end (#N/A, at once)."""
import contextlib
import hashlib
import os
import pathlib
import shutil

import pytest

from conftest import JAPANESE, ROOT, WESTERN, result_of, winpath

NOT_AVAILABLE = ("error", 42)
SIZES = [0, 1, 2047, 2048, 2049, 4096, 100_000]
BIG = 64 * 1024 * 1024


def pattern(size):
    """Bytes that differ from block to block, so a lost or repeated read shows."""
    block = bytes(range(256)) * 8
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(i.to_bytes(4, "little")).digest() + block[:224]
        i += 1
    return bytes(out[:size])


def test_file_digests_on_version16(target, tmp_path):
    digest_of, function = target.flavour.digest, target.flavour.file_function
    files = tmp_path / "files"
    files.mkdir()
    expected = {}
    for size in SIZES:
        data = pattern(size)
        (files / f"{size}.bin").write_bytes(data)
        expected[f"{size}.bin"] = digest_of(data)
    japanese = files / "ハッシュ対象ファイル.dat"
    japanese.write_bytes("日本語のファイル名".encode("utf-8"))
    expected[japanese.name] = digest_of(japanese.read_bytes())
    big = files / "big.bin"
    chunk = pattern(1 << 20)
    digest = target.flavour.hasher()
    with open(big, "wb") as f:
        for i in range(BIG >> 20):
            piece = bytes([i]) + chunk[1:]
            f.write(piece)
            digest.update(piece)
    expected["big.bin"] = digest.hexdigest()

    unopenable = {
        "missing": winpath(files / "no such file.bin"),
        "directory": winpath(files),
        "empty path": "",
        "missing drive": "Q:\\nothing\\here.bin",
    }
    script = [{"call": function, "text": winpath(files / name), "tag": name} for name in expected]
    script += [{"call": function, "text": path, "tag": name} for name, path in unopenable.items()]
    script += [{"call": function, "null": True, "tag": "null"}]
    run = target.run(script, tmp_path, version="16.0", locale=JAPANESE)
    run.assert_clean()

    got = {e["tag"]: (e["xltype"], result_of(e)) for e in run.of("call")}
    want = {name: (0x4002, digest) for name, digest in expected.items()}
    want.update({name: (0x4010, NOT_AVAILABLE) for name in list(unopenable) + ["null"]})
    assert got == want


def test_file_digests_on_version11_narrow_paths(target, tmp_path):
    """A version 11 host passes the path as ANSI bytes (code page 1252)."""
    digest, function = target.flavour.digest, target.flavour.file_function
    files = tmp_path / "café"
    files.mkdir()
    data = pattern(2049)
    (files / "données.bin").write_bytes(data)
    (files / "empty.bin").write_bytes(b"")
    script = [
        {"call": function, "text": winpath(files / "données.bin"), "tag": "latin name"},
        {"call": function, "text": winpath(files / "empty.bin"), "tag": "empty file"},
        {"call": function, "text": winpath(files / "missing.bin"), "tag": "missing"},
        {"call": function, "text": "", "tag": "empty path"},
    ]
    run = target.run(script, tmp_path, version="11.0", locale=WESTERN)
    run.assert_clean()
    got = {e["tag"]: (e["type"], e["xltype"], result_of(e)) for e in run.of("call")}
    assert got == {
        "latin name": ("RC", 0x4002, digest(data)),
        "empty file": ("RC", 0x4002, digest(b"")),
        "missing": ("RC", 0x4010, NOT_AVAILABLE),
        "empty path": ("RC", 0x4010, NOT_AVAILABLE),
    }


# The procedure each host version calls: suffix 12 from 12 on, suffix 4 before.
TYPE_TEXTS = {"16.0": "UC%$", "11.0": "RC"}
# A host run takes seconds; a call that waits on a silent pipe or reads an
# endless device never returns, and the run is killed after this long.
HUNG_AFTER = 90
# A refused path answers in milliseconds.
PROMPT_MS = 5000


def silent_fifo(tmp_path, stack):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # Opened for reading and writing, a FIFO does not wait for a peer: the test
    # is the writer that never writes, until the end of the run.
    stack.callback(os.close, os.open(fifo, os.O_RDWR))
    return winpath(fifo), []


# Each case: the path the file function gets, and the script lines that set it up. To
# Windows these are ordinary names, so they are opened: the device and the
# FIFO are refused by the check of the open stream, before anything is read.
NO_WHOLE_DISK_FILE = {
    # A Unix file that opens as a disk file and fails its first read (EIO):
    # nothing is mapped at address 0 of the process that opened it.
    "read error": lambda tmp_path, stack: (r"Z:\proc\self\mem", []),
    # A character device that never ends.
    "endless device": lambda tmp_path, stack: (r"Z:\dev\zero", []),
    "fifo": silent_fifo,
}


@pytest.mark.parametrize("version", list(TYPE_TEXTS))
@pytest.mark.parametrize("case", list(NO_WHOLE_DISK_FILE))
def test_paths_that_are_no_whole_disk_file_give_not_available(target, tmp_path, case, version):
    with contextlib.ExitStack() as stack:
        path, setup = NO_WHOLE_DISK_FILE[case](tmp_path, stack)
        script = setup + [{"call": target.flavour.file_function, "text": path, "tag": case}]
        run = target.run(script, tmp_path, version=version, timeout=HUNG_AFTER)
    run.assert_clean()
    [call] = run.of("call")
    assert (call["type"], call["xltype"], result_of(call)) == (TYPE_TEXTS[version], 0x4010, NOT_AVAILABLE)
    assert call["ms"] < PROMPT_MS, run.describe()
    print(f"{target} {version} {case}: #N/A in {call['ms']:.1f} ms (host run {run.seconds:.2f} s)")


# Spellings that reach a named pipe on this system (each was seen to connect
# when a path was opened before it was judged). Opening one as a client takes
# a connection that another program may be waiting for.
PIPE_SPELLINGS = {
    "device namespace": r"\\.\pipe\{}",
    "slashes": "//./pipe/{}",
    "mixed slashes": r"\\./pipe\{}",
    "upper case": r"\\.\PIPE\{}",
    "long-path prefix": r"\\?\pipe\{}",
    "object namespace": r"\??\pipe\{}",
    "global root": r"\\?\GLOBALROOT\Device\NamedPipe\{}",
}


@pytest.mark.parametrize("version", list(TYPE_TEXTS))
def test_pipes_are_never_opened(target, tmp_path, version):
    """Each spelling names a pipe of its own that the host serves and never
    writes to: every call gives #N/A at once, and no pipe sees a client."""
    names = {case: f"kestrova-{os.getpid()}-{tmp_path.name}-{i}" for i, case in enumerate(PIPE_SPELLINGS)}
    script = [{"silent_pipe": name} for name in names.values()]
    script += [{"call": target.flavour.file_function, "text": PIPE_SPELLINGS[case].format(name), "tag": case}
               for case, name in names.items()]
    run = target.run(script, tmp_path, version=version, timeout=HUNG_AFTER)
    run.assert_clean()
    got = {e["tag"]: (e["type"], e["xltype"], result_of(e)) for e in run.of("call")}
    assert got == {case: (TYPE_TEXTS[version], 0x4010, NOT_AVAILABLE) for case in PIPE_SPELLINGS}
    assert max(e["ms"] for e in run.of("call")) < PROMPT_MS, run.describe()
    connected = {e["path"].rsplit("\\", 1)[1]: e["connected"] for e in run.of("silent_pipe_closed")}
    assert connected == {name: False for name in names.values()}


# Reserved device names in the spellings the system resolves to the device:
# any case, an extension, trailing spaces, a colon, in a folder; the device
# namespace; and the object namespace other than a drive's files.
DEVICE_SPELLINGS = ["NUL", "nul.txt", "NUL:", "nul   ", "Con", "con.log", "AUX", "PRN", "COM1", "com9.dat",
                    "LPT1", "lpt9.txt", "CONIN$", "CONOUT$", r"\\.\NUL", r"\\.\COM3", r"\\.\C:",
                    r"\\.\PhysicalDrive0", r"\\?\C:", r"\\?\GLOBALROOT\Device\Null", r"\??\NUL"]


@pytest.mark.parametrize("version", list(TYPE_TEXTS))
def test_device_names_give_not_available(target, tmp_path, version):
    """Also in a folder that holds a file of that very name: the system
    resolves the name to the device, so the file is not what the path names."""
    paths = {name: name for name in DEVICE_SPELLINGS}
    for tag, name in {"nul.txt in a folder": "nul.txt", "COM1 in a folder": "COM1.log"}.items():
        (tmp_path / name).write_bytes(b"a file named like the device")
        paths[tag] = winpath(tmp_path / name)
    script = [{"call": target.flavour.file_function, "text": path, "tag": name} for name, path in paths.items()]
    run = target.run(script, tmp_path, version=version, timeout=HUNG_AFTER)
    run.assert_clean()
    got = {e["tag"]: (e["xltype"], result_of(e)) for e in run.of("call")}
    assert got == {name: (0x4010, NOT_AVAILABLE) for name in paths}
    assert max(e["ms"] for e in run.of("call")) < PROMPT_MS, run.describe()


@pytest.fixture
def unc_share(tmp_path):
    """A UNC share \\\\SERVER\\share naming a local folder. Wine maps UNC names
    through the prefix's dosdevices/unc/SERVER/SHARE, removed again after the
    test."""
    prefix = pathlib.Path(os.environ.get("KESTROVA_WINEPREFIX", ROOT / "build" / "wineprefix"))
    assert (prefix / "dosdevices").is_dir(), f"no Wine prefix at {prefix}"
    folder = tmp_path / "shared"
    folder.mkdir()
    server = prefix / "dosdevices" / "unc" / f"kestrova-{os.getpid()}-{tmp_path.name}"
    server.mkdir(parents=True)
    (server / "share").symlink_to(folder)
    yield rf"\\{server.name}\share", folder
    shutil.rmtree(server)


@pytest.mark.parametrize("version", list(TYPE_TEXTS))
def test_network_long_and_shared_paths_still_hash(target, tmp_path, unc_share, version):
    """Disk files reached every way the system offers are still read: UNC
    names, \\\\?\\ long paths, names that merely contain a device's name, a
    file named like a device reached through \\\\?\\ (which takes names as
    they are), and files another program holds open for writing, shared for
    reading. Held without read sharing, a file cannot be opened (#N/A)."""
    unc, unc_folder = unc_share
    data = pattern(5000)
    digest = target.flavour.digest(data)
    (unc_folder / "remote.bin").write_bytes(data)
    deep = tmp_path.joinpath(*[c * 100 for c in "abc"])  # over 260 characters in all
    deep.mkdir(parents=True)
    (deep / "long.bin").write_bytes(data)
    (tmp_path / "shared.bin").write_bytes(data)
    (tmp_path / "unshared.bin").write_bytes(data)
    lookalikes = ["console.txt", "CONFIG/a.txt", "nul/a.txt", "COM10", "auxiliary.bin", "prn_report.txt"]
    for name in lookalikes:
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(data)
    (tmp_path / "con").write_bytes(data)

    paths = {
        "unc": (unc + r"\remote.bin", (0x4002, digest)),
        "unc long form": (r"\\?\UNC" + unc[1:] + r"\remote.bin", (0x4002, digest)),
        "held, shared for reading": (winpath(tmp_path / "shared.bin"), (0x4002, digest)),
        "held without read sharing": (winpath(tmp_path / "unshared.bin"), (0x4010, NOT_AVAILABLE)),
        "a file named con, long form": ("\\\\?\\" + winpath(tmp_path / "con"), (0x4002, digest)),
    }
    paths.update({name: (winpath(tmp_path / name), (0x4002, digest)) for name in lookalikes})
    if version == "16.0":  # a version 11 host passes at most 255 characters
        long_path = "\\\\?\\" + winpath(deep / "long.bin")
        assert len(long_path) > 260
        paths["long path"] = (long_path, (0x4002, digest))
    script = [{"hold_open": paths["held, shared for reading"][0], "share": "rw"},
              {"hold_open": paths["held without read sharing"][0], "share": "w"}]
    script += [{"call": target.flavour.file_function, "text": path, "tag": name} for name, (path, _) in paths.items()]
    run = target.run(script, tmp_path, version=version, timeout=HUNG_AFTER)
    run.assert_clean()
    got = {e["tag"]: (e["xltype"], result_of(e)) for e in run.of("call")}
    assert got == {name: want for name, (_, want) in paths.items()}
