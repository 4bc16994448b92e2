"""The release packages (tools/dist, what make dist runs) and the check of a
package against a rebuild (tools/verify-rebuild): the zip's layout, sums and
BUILDINFO, the installer beside it holding the zip's very files, the sums of
both; Authenticode signatures, checked against an authority made for this run
only, that are the same bytes at every signing; the signed modules at work
under Wine; and the refusals: uncommitted changes, a module of the wrong
machine, a signer other than the one named. The tools run in a repository of
their own that holds the sources under test as one commit (conftest)."""
import datetime
import hashlib
import os
import re
import shutil
import subprocess
import time
import zipfile

import pytest

from conftest import FLAVOURS, KESTROVA, SHA256, Target, result_of, winpath
from pe import PE, RT_VERSION, fixed_file_info
from release import (COMMITTED, ThrowawayAuthority, ThrowawayTimeStampServer, fingerprint, git, module_version,
                     project_version)

FOLDER = {32: "x86", 64: "x64"}
# Every module of the package, in its order (each width's folder, Kestrova.xll
# first): its width and the add-in it is.
MODULES = {f"{FOLDER[bits]}/{f.xll}": (bits, f) for bits in (32, 64) for f in FLAVOURS}
KESTROVA32, KESTROVA64 = f"x86/{KESTROVA.xll}", f"x64/{KESTROVA.xll}"
ENTRIES = [*MODULES, "SHA256SUMS", "BUILDINFO", "README.ja.md", "README.md", "LICENSE", "CHANGELOG.md"]
SIGN_VARIABLES = ("KESTROVA_SIGN_PKCS12", "KESTROVA_SIGN_PASSWORD_FILE", "KESTROVA_SIGN_FINGERPRINT",
                  "KESTROVA_SIGN_TIMESTAMP_URL", "KESTROVA_SIGN_CAFILE")
CERTIFICATE_TABLE = 4  # data directory entry of the Authenticode signature


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def run_tool(repository, tool, *args, tz="UTC", umask=0o022, **env):
    """A release tool of the repository, signing only with what is given here,
    whatever the caller exports."""
    environment = {k: v for k, v in os.environ.items() if k not in SIGN_VARIABLES + ("SOURCE_DATE_EPOCH",)}
    environment.update({k: str(v) for k, v in env.items()}, TZ=tz, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    return subprocess.run([str(repository / "tools" / tool), *map(str, args)], capture_output=True, text=True,
                          env=environment, timeout=1200, preexec_fn=lambda: os.umask(umask))


def run_dist(repository, out, **env):
    return run_tool(repository, "dist", out, **env)


def verify(module, cafile):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cafile), "-TSA-CAfile", str(cafile),
                           "-in", str(module)],
                          capture_output=True, text=True, timeout=120)


def installer(out):
    """The installer tools/dist writes beside the zip."""
    return out / f"Kestrova-{project_version()}.msi"


def unzip(archive, into):
    subprocess.run(["unzip", "-q", str(archive), "-d", str(into)], check=True, timeout=120)
    return into


def rezip(directory, archive):
    with zipfile.ZipFile(archive, "w") as z:
        for name in ENTRIES:
            z.write(directory / name, name)
    return archive


def buildinfo(text):
    """BUILDINFO as {field: [values]}."""
    fields = {}
    for line in text.splitlines():
        key, _, value = line.partition(": ")
        fields.setdefault(key, []).append(value)
    return fields


@pytest.fixture(scope="module")
def rebuilds(tmp_path_factory):
    """Where tools/verify-rebuild builds, shared so that the commit is built once."""
    return tmp_path_factory.mktemp("rebuilds")


@pytest.fixture(scope="module")
def authorities(tmp_path_factory):
    base = tmp_path_factory.mktemp("authorities")
    trusted = ThrowawayAuthority(base / "trusted", "Kestrova test authority (throwaway)")
    stranger = ThrowawayAuthority(base / "stranger", "Some other authority (throwaway)")
    pkcs12, password, certificate = trusted.code_signing_pkcs12("Kestrova test publisher", "correct horse battery")
    return trusted, stranger, pkcs12, password, certificate


def signing(authorities, cafile=None, **more):
    trusted, _, pkcs12, password, _ = authorities
    return dict(KESTROVA_SIGN_PKCS12=pkcs12, KESTROVA_SIGN_PASSWORD_FILE=password,
                KESTROVA_SIGN_CAFILE=cafile or trusted.certificate, **more)


@pytest.fixture(scope="module")
def signed(repository, authorities, tmp_path_factory):
    """The package signed with the throwaway certificate, where it was
    unzipped, and what dist said."""
    out = tmp_path_factory.mktemp("signed")
    run = run_dist(repository, out, **signing(authorities))
    assert run.returncode == 0, run.stdout + run.stderr
    archive = out / f"Kestrova-{project_version()}.zip"
    return archive, unzip(archive, out / "unzipped"), run.stdout


def verify_rebuild(repository, rebuilds, archive, cafile):
    return run_tool(repository, "verify-rebuild", "--cafile", cafile, "--build-dir", rebuilds, archive)


def test_package_layout_sums_and_documents(signed, repository):
    archive, unzipped, said = signed
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        comment = z.comment.decode("ascii")
    assert [i.filename for i in infos] == ENTRIES
    committed = datetime.datetime.fromtimestamp(COMMITTED, datetime.timezone.utc)
    for i in infos:
        # Zip times are local times of no zone.
        assert datetime.datetime(*i.date_time, tzinfo=datetime.timezone.utc) == committed, i.filename
        assert (i.extra, i.external_attr >> 16) == (b"", 0o100644), i.filename
    assert comment == f"Kestrova {project_version()}: all modules signed (Authenticode, SHA-256)"
    assert "signed by" in said and "NOT signed" not in said

    sums = (unzipped / "SHA256SUMS").read_text()
    assert [line.split("  ")[1] for line in sums.splitlines()] == list(MODULES)
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unzipped, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.splitlines() == [f"{m}: OK" for m in MODULES]

    for doc in ("README.md", "README.ja.md", "LICENSE", "CHANGELOG.md"):
        assert (unzipped / doc).read_bytes() == (repository / doc).read_bytes(), doc
    for module, (bits, _) in MODULES.items():
        pe = PE((unzipped / module).read_bytes())
        assert pe.magic == (0x10B if bits == 32 else 0x20B), module
        assert not [s for s in pe.sections if s[0].startswith(".debug")], f"{module} carries debug sections"


def test_installer_holds_the_zips_files_and_the_sums_cover_both_packages(signed, tmp_path):
    archive, unzipped, _ = signed
    extracted = tmp_path / "extracted"
    subprocess.run(["msiextract", "-C", str(extracted), str(installer(archive.parent))], check=True,
                   capture_output=True, timeout=120)
    base = extracted / "Programs" / "Kestrova"
    held = sorted(str(p.relative_to(base)) for p in base.rglob("*") if p.is_file())
    assert held == sorted([*MODULES, "README.md", "README.ja.md", "LICENSE"])
    for name in held:
        assert (base / name).read_bytes() == (unzipped / name).read_bytes(), name

    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=archive.parent, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.splitlines() == [f"{archive.name}: OK", f"{installer(archive.parent).name}: OK"]


def test_buildinfo_names_the_commit_the_tools_and_the_unsigned_build(signed, repository, authorities):
    """BUILDINFO gives the commit, the versions of the tools that were used,
    the signer, and the modules' sums before signing, which are those of the
    modules make test built from the same sources."""
    _, unzipped, said = signed
    *_, certificate = authorities
    info = buildinfo((unzipped / "BUILDINFO").read_text())
    assert info["commit"] == [git(repository, "rev-parse", "HEAD")]
    assert info["commit-time"] == [f"{COMMITTED} (2024-06-01T12:00:00Z)"]
    assert info["package"] == [f"Kestrova {project_version()}"]

    signer = fingerprint(certificate)
    assert info["signer-sha256"] == [signer]
    assert f"dist: signer certificate SHA-256 fingerprint: {signer}\n" in said

    def first_line(*command, pattern=r".+"):
        said = subprocess.run(command, capture_output=True, text=True).stdout
        return re.search(pattern, said, re.M).group(0)

    recorded = {
        "x86 compiler": first_line("i686-w64-mingw32-g++-win32", "--version"),
        "x64 compiler": first_line("x86_64-w64-mingw32-g++-win32", "--version"),
        "x86 binutils": first_line("i686-w64-mingw32-ld", "--version"),
        "x64 binutils": first_line("x86_64-w64-mingw32-ld", "--version"),
        "cmake": first_line("cmake", "--version"),
        "zip": first_line("zip", "-v", pattern=r"(?<=^This is )Zip [^,]+"),
        "osslsigncode": first_line("osslsigncode", "--version").split(",")[0],
    }
    for tool, version in recorded.items():
        assert len(info.get(tool, [])) == 1 and info[tool][0].startswith(version), (tool, info.get(tool))

    unsigned = {}
    for value in info["unsigned-sha256"]:
        digest, module = value.split("  ")
        unsigned[module] = digest
    assert list(unsigned) == list(MODULES)
    for module, (bits, flavour) in MODULES.items():
        built = Target(f"win{bits}", bits, flavour).xll
        assert unsigned[module] == sha256(built), module
        assert sha256(unzipped / module) != unsigned[module], f"{module} in the package is not the signed one"


def test_signatures_verify_against_their_authority_only(signed, authorities, tmp_path):
    archive, unzipped, _ = signed
    trusted, stranger, *_ = authorities
    for module in MODULES:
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


def test_signing_again_gives_the_same_bytes(signed, repository, authorities, tmp_path):
    """The signing time is the commit's, not the clock's: a second signing,
    seconds later and in another time zone, makes the same zip, and the
    fingerprint given (in another spelling) is the signer's."""
    archive, unzipped, _ = signed
    *_, certificate = authorities
    time.sleep(2.1)  # past the resolution of signing times and zip times
    again = run_dist(repository, tmp_path, tz="Asia/Tokyo",
                     **signing(authorities, KESTROVA_SIGN_FINGERPRINT=fingerprint(certificate).replace(":", "").lower()))
    assert again.returncode == 0, again.stdout + again.stderr
    assert (tmp_path / archive.name).read_bytes() == archive.read_bytes()
    assert installer(tmp_path).read_bytes() == installer(archive.parent).read_bytes()

    report = verify(unzipped / KESTROVA64, authorities[0].certificate).stdout
    stamp = re.search(r"Signing time: (.+ GMT)", report).group(1)
    signing_time = datetime.datetime.strptime(" ".join(stamp.split()), "%b %d %H:%M:%S %Y GMT")
    assert signing_time.replace(tzinfo=datetime.timezone.utc).timestamp() == COMMITTED


@pytest.mark.parametrize("case", ["another signer", "not a fingerprint", "no certificate to sign with"])
def test_a_signer_other_than_the_one_named_is_refused(case, repository, authorities, tmp_path):
    _, stranger, *_ = authorities
    env = {
        "another signer": signing(authorities, KESTROVA_SIGN_FINGERPRINT=fingerprint(stranger.certificate)),
        "not a fingerprint": signing(authorities, KESTROVA_SIGN_FINGERPRINT="0D:54:94"),
        "no certificate to sign with": {"KESTROVA_SIGN_FINGERPRINT": fingerprint(authorities[-1])},
    }[case]
    run = run_dist(repository, tmp_path, **env)
    assert run.returncode != 0, run.stdout
    said = {"another signer": "is not the one KESTROVA_SIGN_FINGERPRINT names",
            "not a fingerprint": "is not a SHA-256 fingerprint",
            "no certificate to sign with": "KESTROVA_SIGN_PKCS12 names no certificate"}[case]
    assert said in run.stderr
    assert not list(tmp_path.glob("*.zip")) and not list(tmp_path.glob("*.msi"))


def test_time_stamp_from_the_server_given(repository, rebuilds, authorities, tmp_path):
    """A time stamp carries the server's clock, so the package differs from
    one signing to the next; the rebuild check holds all the same."""
    trusted, *_ = authorities
    with ThrowawayTimeStampServer(trusted) as server:
        run = run_dist(repository, tmp_path, **signing(authorities, KESTROVA_SIGN_TIMESTAMP_URL=server.url))
    assert run.returncode == 0, run.stdout + run.stderr
    assert server.answered == len(MODULES) + 1
    archive = tmp_path / f"Kestrova-{project_version()}.zip"
    unzipped = unzip(archive, tmp_path / "unzipped")
    for signed_file in [unzipped / m for m in MODULES] + [installer(tmp_path)]:
        stamped = verify(signed_file, trusted.certificate)
        assert stamped.returncode == 0, stamped.stdout + stamped.stderr
        assert "Timestamp Server Signature verification: ok" in stamped.stdout, signed_file
    assert f"time-stamp: {server.url}" in (unzipped / "BUILDINFO").read_text()

    check = verify_rebuild(repository, rebuilds, archive, trusted.certificate)
    assert check.returncode == 0, check.stdout + check.stderr


def test_signing_stops_at_a_signature_that_does_not_verify(repository, authorities, tmp_path):
    _, stranger, *_ = authorities
    run = run_dist(repository, tmp_path, **signing(authorities, cafile=stranger.certificate))
    assert run.returncode != 0
    assert "does not verify" in run.stderr
    assert not list(tmp_path.glob("*.zip")) and not list(tmp_path.glob("*.msi"))


def test_a_verification_report_without_the_signer_still_packages(repository, authorities, tmp_path):
    """osslsigncode words its report differently from version to version; a
    verification that succeeds but names no Subject still makes the package,
    and the certificate file stands in for the signer's name."""
    _, _, pkcs12, *_ = authorities
    tools = tmp_path / "bin"
    tools.mkdir()
    wrapper = tools / "osslsigncode"
    wrapper.write_text("#!/bin/bash\nset -o pipefail\n"
                       f"'{shutil.which('osslsigncode')}' \"$@\" 2>&1 | {{ grep -v Subject || true; }}\n")
    wrapper.chmod(0o755)
    run = run_dist(repository, tmp_path / "out", PATH=f"{tools}:{os.environ['PATH']}", **signing(authorities))
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.count(f"signed by the certificate in {pkcs12};") == len(MODULES) + 1, run.stdout
    assert (tmp_path / "out" / f"Kestrova-{project_version()}.zip").is_file()


def test_unsigned_package_says_so_and_is_reproducible(repository, rebuilds, tmp_path):
    """Two packages of the same commit, made at different times, in different
    time zones and under different umasks, are the same bytes, the installer
    too; without a certificate the modules go in as built (by make test, from
    the same sources), and the package says so."""
    first = run_dist(repository, tmp_path / "first", tz="Asia/Tokyo", umask=0o022)
    time.sleep(2.1)  # past the two-second resolution of zip times
    second = run_dist(repository, tmp_path / "second", tz="America/Los_Angeles", umask=0o077)
    for run in (first, second):
        assert run.returncode == 0, run.stdout + run.stderr
        assert "NOT signed" in run.stdout

    for name in (f"Kestrova-{project_version()}.zip", f"Kestrova-{project_version()}.msi", "SHA256SUMS"):
        a, b = (tmp_path / "first" / name).read_bytes(), (tmp_path / "second" / name).read_bytes()
        assert a == b, name

    name = f"Kestrova-{project_version()}.zip"
    with zipfile.ZipFile(tmp_path / "first" / name) as z:
        assert z.comment.decode("ascii") == f"Kestrova {project_version()}: the modules are NOT signed"
        for module, (bits, flavour) in MODULES.items():
            assert z.read(module) == Target(f"win{bits}", bits, flavour).xll.read_bytes(), module
        info = buildinfo(z.read("BUILDINFO").decode())
        assert info["signer-sha256"] == ["none"]

    check = verify_rebuild(repository, rebuilds, tmp_path / "first" / name, "/dev/null")
    assert check.returncode == 0, check.stdout + check.stderr
    assert check.stdout.count(": OK, the rebuild byte for byte (not signed)") == len(MODULES), check.stdout


def test_verify_rebuild_accepts_the_package_as_released(signed, repository, rebuilds, authorities):
    archive, *_ = signed
    trusted, *_, certificate = authorities
    check = verify_rebuild(repository, rebuilds, archive, trusted.certificate)
    assert check.returncode == 0, check.stdout + check.stderr
    for module in MODULES:
        assert (f"{module}: OK, the rebuild plus a signature that verifies, by the signer {fingerprint(certificate)}"
                in check.stdout), check.stdout
    assert f"is the build of commit {git(repository, 'rev-parse', 'HEAD')}" in check.stdout


@pytest.mark.parametrize("case", ["other code, signed by the same certificate", "signature of another authority",
                                  "a commit the repository lacks"])
def test_verify_rebuild_refuses_what_is_not_the_build(case, signed, repository, rebuilds, authorities, tmp_path):
    """The check fails where signature verification alone passes: a module
    that differs from the build in one byte of code, yet carries a valid
    signature of the same publisher."""
    archive, unzipped, _ = signed
    trusted, stranger, pkcs12, password, _ = authorities
    package = tmp_path / "package"
    shutil.copytree(unzipped, package)
    cafile, said = trusted.certificate, None
    if case == "other code, signed by the same certificate":
        built = bytearray(Target("win64", 64).xll.read_bytes())
        built[[s for s in PE(bytes(built)).sections if s[0] == ".text"][0][3] + 0x40] ^= 0x01
        (tmp_path / "other.xll").write_bytes(bytes(built))
        (package / KESTROVA64).unlink()
        subprocess.run(["osslsigncode", "sign", "-pkcs12", str(pkcs12), "-readpass", str(password), "-h", "sha256",
                        "-time", str(COMMITTED), "-in", str(tmp_path / "other.xll"), "-out", str(package / KESTROVA64)],
                       check=True, capture_output=True)
        assert verify(package / KESTROVA64, trusted.certificate).returncode == 0, "the forgery must verify"
        sums = subprocess.run(["sha256sum", *MODULES], cwd=package, capture_output=True, text=True,
                              check=True).stdout
        (package / "SHA256SUMS").write_text(sums)
        said = f"{KESTROVA64}: FAILED: is not the rebuild plus its signature"
    elif case == "signature of another authority":
        cafile = stranger.certificate
        said = f"{KESTROVA32}: FAILED: the rebuild plus its signature, but the signature does not verify"
    else:
        info = package / "BUILDINFO"
        info.write_text(re.sub(r"^commit: [0-9a-f]{40}$", "commit: " + "ab" * 20, info.read_text(), flags=re.M))
        said = f"lacks commit {'ab' * 20}"
    check = verify_rebuild(repository, rebuilds, rezip(package, tmp_path / archive.name), cafile)
    assert check.returncode != 0, check.stdout
    assert said in check.stdout + check.stderr, check.stdout + check.stderr
    if case != "a commit the repository lacks":
        assert f"is NOT the build of commit {git(repository, 'rev-parse', 'HEAD')}" in check.stderr


def test_only_a_commit_is_packaged(signed, repository, tmp_path):
    """Uncommitted changes to tracked files, staged or not, stop the package;
    once committed, the package is the new commit's build, never the one
    built before for the old commit (which the clone starts with): a newer
    release, with a newer version of one module, whose resource shows it."""
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "-q", str(repository), str(clone)], check=True)
    shutil.copytree(repository / "build" / "release", clone / "build" / "release",
                    ignore=shutil.ignore_patterns("src"))
    version = project_version()
    newer = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), version)
    module = module_version(SHA256.module)
    newer_module = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), module)
    cmake = clone / "CMakeLists.txt"
    cmake.write_text(cmake.read_text().replace(f"VERSION {version} ", f"VERSION {newer} ", 1)
                     .replace(f"({SHA256.module} VERSION {module} ", f"({SHA256.module} VERSION {newer_module} ", 1))
    (clone / "notes.txt").write_text("untracked, and not part of any package\n")

    for step in ("changed", "staged"):
        if step == "staged":
            git(clone, "add", "CMakeLists.txt")
        refused = run_dist(clone, tmp_path / "out")
        assert refused.returncode != 0, f"{step}: {refused.stdout}"
        assert "uncommitted changes" in refused.stderr and "CMakeLists.txt" in refused.stderr, refused.stderr
        assert not list((tmp_path / "out").glob("*.zip"))

    git(clone, "commit", "-q", "-m", "a newer version", seconds=COMMITTED + 60)
    run = run_dist(clone, tmp_path / "out")
    assert run.returncode == 0, run.stdout + run.stderr
    with zipfile.ZipFile(tmp_path / "out" / f"Kestrova-{newer}.zip") as z:
        info = buildinfo(z.read("BUILDINFO").decode())
        assert info["commit"] == [git(clone, "rev-parse", "HEAD")]
        for path, (_, flavour) in MODULES.items():
            [resource] = PE(z.read(path)).resources(RT_VERSION)
            expected = newer_module if flavour is SHA256 else module_version(flavour.module)
            assert fixed_file_info(resource) == (expected, expected), path
        assert "notes.txt" not in z.namelist()


def test_a_module_of_the_wrong_machine_is_refused(repository, tmp_path):
    """A toolchain whose 32-bit compiler names run the 64-bit tools builds an
    x86-64 module for x86/: the PE header gives it away."""
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "-q", str(repository), str(clone)], check=True)
    tools = tmp_path / "bin"
    tools.mkdir()
    for tool in ("gcc-win32", "g++-win32", "windres"):
        wrapper = tools / f"i686-w64-mingw32-{tool}"
        wrapper.write_text(f'#!/bin/sh\nexec x86_64-w64-mingw32-{tool} "$@"\n')
        wrapper.chmod(0o755)
    run = run_dist(clone, tmp_path / "out", PATH=f"{tools}:{os.environ['PATH']}")
    assert run.returncode != 0, run.stdout
    assert "x86/Kestrova.xll is built for x86-64 (64-bit), not for i386 (32-bit)" in run.stderr, run.stderr
    assert not list((tmp_path / "out").glob("*.zip"))
