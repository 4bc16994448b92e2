"""The release packages (tools/dist, what make dist runs after building): the
zip's layout and sums, the installer beside it holding the zip's very files,
the sums of both, their Authenticode signatures checked against an authority
made for this run only, and the signed modules at work under Wine. Packages
the modules make test has built."""
import datetime
import os
import pathlib
import shutil
import subprocess
import time
import zipfile

import pytest

from conftest import ROOT, md5, result_of, winpath
from pe import PE
from release import ThrowawayAuthority, ThrowawayTimeStampServer, project_version

DIST = ROOT / "tools" / "dist"
MODULES = {32: "x86/Kestrova.xll", 64: "x64/Kestrova.xll"}
ENTRIES = ["x86/Kestrova.xll", "x64/Kestrova.xll", "SHA256SUMS",
           "README.ja.md", "README.md", "LICENSE", "CHANGELOG.md"]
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


def installer(out):
    return out / f"Kestrova-{project_version()}.msi"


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
    assert comment == f"Kestrova.xll {project_version()}: both modules signed (Authenticode, SHA-256)"
    assert "signed by" in said and "NOT signed" not in said

    sums = (unzipped / "SHA256SUMS").read_text()
    assert [line.split("  ")[1] for line in sums.splitlines()] == list(MODULES.values())
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unzipped, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.splitlines() == [f"{m}: OK" for m in MODULES.values()]

    for doc in ("README.md", "README.ja.md", "LICENSE", "CHANGELOG.md"):
        assert (unzipped / doc).read_bytes() == (ROOT / doc).read_bytes(), doc
    for bits, module in MODULES.items():
        pe = PE((unzipped / module).read_bytes())
        assert pe.magic == (0x10B if bits == 32 else 0x20B), module


def test_installer_holds_the_zips_files_and_the_sums_cover_both_packages(signed, tmp_path):
    archive, unzipped, _ = signed
    extracted = tmp_path / "extracted"
    subprocess.run(["msiextract", "-C", str(extracted), str(installer(archive.parent))], check=True,
                   capture_output=True, timeout=120)
    base = extracted / "Programs" / "Kestrova"
    held = sorted(str(p.relative_to(base)) for p in base.rglob("*") if p.is_file())
    assert held == sorted(list(MODULES.values()) + ["README.md", "README.ja.md", "LICENSE"])
    for name in held:
        assert (base / name).read_bytes() == (unzipped / name).read_bytes(), name

    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=archive.parent, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.splitlines() == [f"{archive.name}: OK", f"{installer(archive.parent).name}: OK"]


def test_signatures_verify_against_their_authority_only(signed, authorities, tmp_path):
    archive, unzipped, _ = signed
    trusted, stranger, _, _ = authorities
    for module in MODULES.values():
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

    # The installer, signed with the same certificate: a byte changed in the
    # custom action it carries (stored as it is) breaks the signature.
    msi = installer(archive.parent)
    good = verify(msi, trusted.certificate)
    assert good.returncode == 0, good.stdout + good.stderr
    assert "Subject: /CN=Kestrova test publisher" in good.stdout
    assert verify(msi, stranger.certificate).returncode != 0, "the installer verified against a stranger"
    data = bytearray(msi.read_bytes())
    where = data.find(b"KestrovaPrepare")
    assert where > 0
    data[where] ^= 0x20
    tampered = tmp_path / msi.name
    tampered.write_bytes(bytes(data))
    assert verify(tampered, trusted.certificate).returncode != 0, "the installer with a changed byte still verifies"


def test_signed_modules_load_and_compute(target, signed, tmp_path):
    _, unzipped, _ = signed
    target.xll = unzipped / MODULES[target.bits]
    table_offset, table_size = PE(target.xll.read_bytes()).directories[CERTIFICATE_TABLE]
    assert table_size and table_offset + table_size == target.xll.stat().st_size, "not the signed module"

    sample = tmp_path / "sample.bin"
    sample.write_bytes(bytes(range(256)) * 100)
    script = [{"call": f, "text": "abc"} for f in ("MBSTR2MD5", "WCSTR2MD5", "MBSTR2MD5UTF8")]
    script += [{"call": "FILE2MD5", "text": winpath(sample)}, {"manager": 1, "as": "int", "gen": 12}]
    run = target.run(script, tmp_path)
    run.assert_clean()
    assert [result_of(e) for e in run.of("call")] == [
        "900150983cd24fb0d6963f7d28e17f72", "ce1473cf80c6b3fda8e3dfc006adc315",
        "900150983cd24fb0d6963f7d28e17f72", md5(sample.read_bytes())]
    assert [result_of(e) for e in run.of("manager")] == ["拡張関数(Kestrova.xll)"]


def test_time_stamp_from_the_server_given(authorities, tmp_path):
    trusted, _, pkcs12, password = authorities
    with ThrowawayTimeStampServer(trusted) as server:
        run = run_dist(tmp_path, KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                       KESTROVA_SIGN_CAFILE=trusted.certificate, KESTROVA_SIGN_TIMESTAMP_URL=server.url)
    assert run.returncode == 0, run.stdout + run.stderr
    assert server.answered == len(MODULES) + 1
    unzipped = unzip(tmp_path / f"Kestrova-{project_version()}.zip", tmp_path / "unzipped")
    for signed_file in [unzipped / m for m in MODULES.values()] + [installer(tmp_path)]:
        stamped = verify(signed_file, trusted.certificate)
        assert stamped.returncode == 0, stamped.stdout + stamped.stderr
        assert "Timestamp Server Signature verification: ok" in stamped.stdout, signed_file


def test_signing_stops_at_a_signature_that_does_not_verify(authorities, tmp_path):
    _, stranger, pkcs12, password = authorities
    run = run_dist(tmp_path, KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                   KESTROVA_SIGN_CAFILE=stranger.certificate)
    assert run.returncode != 0
    assert "does not verify" in run.stderr
    assert not list(tmp_path.glob("*.zip")) and not list(tmp_path.glob("*.msi"))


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
    assert run.stdout.count(f"signed by the certificate in {pkcs12};") == len(MODULES) + 1, run.stdout
    assert (tmp_path / "out" / f"Kestrova-{project_version()}.zip").is_file()


def test_unsigned_package_says_so_and_is_reproducible(tmp_path):
    """Two packages of the same build, made at different times, in different
    time zones and under different umasks, are the same bytes, the installer
    too; without a certificate the modules go in as built, and the package
    says so."""
    first = run_dist(tmp_path / "first", tz="Asia/Tokyo", umask=0o022)
    time.sleep(2.1)  # past the two-second resolution of zip times
    second = run_dist(tmp_path / "second", tz="America/Los_Angeles", umask=0o077)
    for run in (first, second):
        assert run.returncode == 0, run.stdout + run.stderr
        assert "NOT signed" in run.stdout

    for name in (f"Kestrova-{project_version()}.zip", f"Kestrova-{project_version()}.msi", "SHA256SUMS"):
        a, b = (tmp_path / "first" / name).read_bytes(), (tmp_path / "second" / name).read_bytes()
        assert a == b, name

    name = f"Kestrova-{project_version()}.zip"
    with zipfile.ZipFile(tmp_path / "first" / name) as z:
        assert z.comment.decode("ascii") == f"Kestrova.xll {project_version()}: the modules are NOT signed"
        for bits, module in MODULES.items():
            built = pathlib.Path(os.environ.get(f"KESTROVA_BUILD_WIN{bits}", ROOT / "build" / f"win{bits}"))
            assert z.read(module) == (built / "Kestrova.xll").read_bytes(), module
