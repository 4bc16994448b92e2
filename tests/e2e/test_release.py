"""The release package (tools/dist, what make dist runs after building): its
layout and sums, its Authenticode signatures checked against an authority made
for this run only, and the signed modules at work under Wine. Packages the
modules make test has built."""
import datetime
import os
import pathlib
import shutil
import subprocess
import time
import zipfile

import pytest

from conftest import FLAVOURS, ROOT, result_of, winpath
from pe import PE
from release import ThrowawayAuthority, ThrowawayTimeStampServer, project_version

DIST = ROOT / "tools" / "dist"
FOLDER = {32: "x86", 64: "x64"}
# Each module of each width, in the package's order: Kestrova.xll first.
MODULES = [(bits, f"{FOLDER[bits]}/{f.xll}") for f in FLAVOURS for bits in (32, 64)]
ENTRIES = [m for _, m in MODULES] + ["SHA256SUMS", "README.ja.md", "README.md", "LICENSE", "CHANGELOG.md"]
SIGN_VARIABLES = ("KESTROVA_SIGN_PKCS12", "KESTROVA_SIGN_PASSWORD_FILE",
                  "KESTROVA_SIGN_TIMESTAMP_URL", "KESTROVA_SIGN_CAFILE")
CERTIFICATE_TABLE = 4  # data directory entry of the Authenticode signature


def run_dist(out, tz="UTC", umask=0o022, **sign):
    """tools/dist into `out`, signing only with what is given here. The
    package carries the commit's time, as the tests expect, even where the
    caller exports SOURCE_DATE_EPOCH."""
    env = {k: v for k, v in os.environ.items() if k not in SIGN_VARIABLES + ("SOURCE_DATE_EPOCH",)}
    env.update({k: str(v) for k, v in sign.items()}, TZ=tz, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    return subprocess.run([str(DIST), str(out)], capture_output=True, text=True, env=env, timeout=600,
                          preexec_fn=lambda: os.umask(umask))


def verify(module, cafile):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cafile), "-TSA-CAfile", str(cafile),
                           "-in", str(module)],
                          capture_output=True, text=True, timeout=120)


def commit_time():
    seconds = int(subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                                 capture_output=True, text=True, check=True).stdout)
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def unzip(archive, into):
    subprocess.run(["unzip", "-q", str(archive), "-d", str(into)], check=True, timeout=120)
    return into


@pytest.fixture(scope="module")
def authorities(tmp_path_factory):
    base = tmp_path_factory.mktemp("authorities")
    trusted = ThrowawayAuthority(base / "trusted", "Kestrova test authority (throwaway)")
    stranger = ThrowawayAuthority(base / "stranger", "Some other authority (throwaway)")
    pkcs12, password = trusted.code_signing_pkcs12("Kestrova test publisher", "correct horse battery")
    return trusted, stranger, pkcs12, password


@pytest.fixture(scope="module")
def signed(authorities, tmp_path_factory):
    """The package signed with the throwaway certificate, and where it was unzipped."""
    trusted, _, pkcs12, password = authorities
    out = tmp_path_factory.mktemp("signed")
    run = run_dist(out, KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                   KESTROVA_SIGN_CAFILE=trusted.certificate)
    assert run.returncode == 0, run.stdout + run.stderr
    archive = out / f"Kestrova-{project_version()}.zip"
    return archive, unzip(archive, out / "unzipped"), run.stdout


def test_package_layout_sums_and_documents(signed):
    archive, unzipped, said = signed
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        comment = z.comment.decode("ascii")
    assert [i.filename for i in infos] == ENTRIES
    committed = commit_time()
    for i in infos:
        # Zip times are local times of no zone, in two-second steps.
        stamp = datetime.datetime(*i.date_time, tzinfo=datetime.timezone.utc)
        assert abs((stamp - committed).total_seconds()) <= 1, (i.filename, stamp, committed)
        assert (i.extra, i.external_attr >> 16) == (b"", 0o100644), i.filename
    assert comment == f"Kestrova {project_version()}: every module signed (Authenticode, SHA-256)"
    assert "signed by" in said and "NOT signed" not in said

    sums = (unzipped / "SHA256SUMS").read_text()
    assert [line.split("  ")[1] for line in sums.splitlines()] == [m for _, m in MODULES]
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unzipped, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.splitlines() == [f"{m}: OK" for _, m in MODULES]

    for doc in ("README.md", "README.ja.md", "LICENSE", "CHANGELOG.md"):
        assert (unzipped / doc).read_bytes() == (ROOT / doc).read_bytes(), doc
    for bits, module in MODULES:
        pe = PE((unzipped / module).read_bytes())
        assert pe.magic == (0x10B if bits == 32 else 0x20B), module


def test_signatures_verify_against_their_authority_only(signed, authorities, tmp_path):
    _, unzipped, _ = signed
    trusted, stranger, _, _ = authorities
    for _, module in MODULES:
        path = unzipped / module
        good = verify(path, trusted.certificate)
        assert good.returncode == 0, good.stdout + good.stderr
        assert "Signature verification: ok" in good.stdout
        assert "Message digest algorithm  : SHA256" in good.stdout
        assert "Subject: /CN=Kestrova test publisher" in good.stdout

        assert verify(path, stranger.certificate).returncode != 0, f"{module} verified against a stranger"

        # One byte changed in the code: the signature no longer matches, and
        # neither does the sum.
        data = bytearray(path.read_bytes())
        pe = PE(bytes(data))
        where = [s for s in pe.sections if s[0] == ".text"][0][3] + 0x40
        table_offset, table_size = pe.directories[CERTIFICATE_TABLE]
        assert table_size and not table_offset <= where < table_offset + table_size
        data[where] ^= 0x01
        tampered = tmp_path / module
        tampered.parent.mkdir(parents=True, exist_ok=True)
        tampered.write_bytes(bytes(data))
        bad = verify(tampered, trusted.certificate)
        assert bad.returncode != 0, f"{module} with a changed byte still verifies"
        assert "MISMATCH" in bad.stdout
        line = next(l for l in (unzipped / "SHA256SUMS").read_text().splitlines() if l.endswith(module))
        (tmp_path / "SHA256SUMS").write_text(line + "\n")
        assert subprocess.run(["sha256sum", "-c", "--quiet", "SHA256SUMS"], cwd=tmp_path,
                              capture_output=True).returncode != 0


def test_signed_modules_load_and_compute(target, signed, tmp_path):
    _, unzipped, _ = signed
    flavour = target.flavour
    target.xll = unzipped / FOLDER[target.bits] / flavour.xll
    table_offset, table_size = PE(target.xll.read_bytes()).directories[CERTIFICATE_TABLE]
    assert table_size and table_offset + table_size == target.xll.stat().st_size, "not the signed module"

    sample = tmp_path / "sample.bin"
    sample.write_bytes(bytes(range(256)) * 100)
    script = [{"call": f, "text": "abc"} for f in flavour.text_functions]
    script += [{"call": flavour.file_function, "text": winpath(sample)}, {"manager": 1, "as": "int", "gen": 12}]
    run = target.run(script, tmp_path)
    run.assert_clean()
    assert [result_of(e) for e in run.of("call")] == [
        *flavour.encodings("abc", b"abc").values(), flavour.digest(sample.read_bytes())]
    assert [result_of(e) for e in run.of("manager")] == [flavour.title]


def test_time_stamp_from_the_server_given(authorities, tmp_path):
    trusted, _, pkcs12, password = authorities
    with ThrowawayTimeStampServer(trusted) as server:
        run = run_dist(tmp_path, KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                       KESTROVA_SIGN_CAFILE=trusted.certificate, KESTROVA_SIGN_TIMESTAMP_URL=server.url)
    assert run.returncode == 0, run.stdout + run.stderr
    assert server.answered == len(MODULES)
    unzipped = unzip(tmp_path / f"Kestrova-{project_version()}.zip", tmp_path / "unzipped")
    for _, module in MODULES:
        stamped = verify(unzipped / module, trusted.certificate)
        assert stamped.returncode == 0, stamped.stdout + stamped.stderr
        assert "Timestamp Server Signature verification: ok" in stamped.stdout, module


def test_signing_stops_at_a_signature_that_does_not_verify(authorities, tmp_path):
    _, stranger, pkcs12, password = authorities
    run = run_dist(tmp_path, KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                   KESTROVA_SIGN_CAFILE=stranger.certificate)
    assert run.returncode != 0
    assert "does not verify" in run.stderr
    assert not list(tmp_path.glob("*.zip"))


def test_a_verification_report_without_the_signer_still_packages(authorities, tmp_path):
    """osslsigncode words its report differently from version to version; a
    verification that succeeds but names no Subject still makes the package,
    and the certificate file stands in for the signer's name."""
    trusted, _, pkcs12, password = authorities
    tools = tmp_path / "bin"
    tools.mkdir()
    wrapper = tools / "osslsigncode"
    wrapper.write_text("#!/bin/bash\nset -o pipefail\n"
                       f"'{shutil.which('osslsigncode')}' \"$@\" 2>&1 | {{ grep -v Subject || true; }}\n")
    wrapper.chmod(0o755)
    run = run_dist(tmp_path / "out", PATH=f"{tools}:{os.environ['PATH']}", KESTROVA_SIGN_PKCS12=pkcs12,
                   KESTROVA_SIGN_PASSWORD_FILE=password, KESTROVA_SIGN_CAFILE=trusted.certificate)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count(f"signed by the certificate in {pkcs12};") == len(MODULES), run.stdout
    assert (tmp_path / "out" / f"Kestrova-{project_version()}.zip").is_file()


def test_unsigned_package_says_so_and_is_reproducible(tmp_path):
    """Two packages of the same build, made at different times, in different
    time zones and under different umasks, are the same bytes; without a
    certificate the modules go in as built, and the package says so."""
    first = run_dist(tmp_path / "first", tz="Asia/Tokyo", umask=0o022)
    time.sleep(2.1)  # past the two-second resolution of zip times
    second = run_dist(tmp_path / "second", tz="America/Los_Angeles", umask=0o077)
    for run in (first, second):
        assert run.returncode == 0, run.stdout + run.stderr
        assert "NOT signed" in run.stdout

    name = f"Kestrova-{project_version()}.zip"
    a, b = (tmp_path / "first" / name).read_bytes(), (tmp_path / "second" / name).read_bytes()
    assert a == b

    with zipfile.ZipFile(tmp_path / "first" / name) as z:
        assert z.comment.decode("ascii") == f"Kestrova {project_version()}: the modules are NOT signed"
        for bits, module in MODULES:
            built = pathlib.Path(os.environ.get(f"KESTROVA_BUILD_WIN{bits}", ROOT / "build" / f"win{bits}"))
            assert z.read(module) == (built / pathlib.PurePath(module).name).read_bytes(), module
