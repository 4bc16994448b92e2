"""What the release tests share: the version the project defines, the
sources committed in a repository of their own, and a certificate authority
and a time-stamp server made with openssl for one test run only."""
import base64
import hashlib
import http.server
import os
import pathlib
import re
import shutil
import subprocess
import threading

ROOT = pathlib.Path(__file__).resolve().parents[2]


def git(repository, *args, seconds=None):
    """git in the repository, as a tester of its own; commits made at the given
    time (seconds since the epoch, UTC) when there is one. Returns stdout."""
    env = dict(os.environ, GIT_AUTHOR_NAME="Kestrova tests", GIT_AUTHOR_EMAIL="tests@kestrova.invalid",
               GIT_COMMITTER_NAME="Kestrova tests", GIT_COMMITTER_EMAIL="tests@kestrova.invalid")
    if seconds is not None:
        env.update(GIT_AUTHOR_DATE=f"@{seconds} +0000", GIT_COMMITTER_DATE=f"@{seconds} +0000")
    return subprocess.run(["git", "-C", str(repository), "-c", "commit.gpgsign=false", *map(str, args)],
                          env=env, capture_output=True, text=True, check=True).stdout.strip()


def commit_all(repository, message, seconds):
    """Commits everything in the tree at the given time; returns the commit's name."""
    git(repository, "add", "-A")
    git(repository, "commit", "-q", "-m", message, seconds=seconds)
    return git(repository, "rev-parse", "HEAD")


# When the sources under test are committed in the repository the release
# tools run in: 2024-06-01 12:00:00 UTC.
COMMITTED = 1717243200


def committed_copy(destination: pathlib.Path, seconds: int):
    """The sources as they are in the tree (uncommitted changes and new files
    included, ignored ones not), committed at the given time as the one commit
    of a repository of their own: the release tools package commits only.
    Returns the commit's name."""
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = ROOT / name
        if source.is_file():  # a file deleted in the tree is still listed as tracked
            (destination / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, destination / name)
    git(destination, "init", "-q")
    return commit_all(destination, "the sources under test", seconds)


def fingerprint(certificate: pathlib.Path) -> str:
    """The SHA-256 fingerprint of a PEM certificate, as AB:CD:..., from its DER."""
    body = re.search(r"-----BEGIN CERTIFICATE-----(.+?)-----END CERTIFICATE-----",
                     certificate.read_text(), re.S).group(1)
    digest = hashlib.sha256(base64.b64decode("".join(body.split()))).hexdigest().upper()
    return ":".join(digest[i:i + 2] for i in range(0, 64, 2))


def project_version() -> str:
    """The release's version: the one in project() of CMakeLists.txt, the one
    place that defines it."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(Kestrova VERSION ([0-9.]+)", text, re.M)
    assert match, "CMakeLists.txt: no project(Kestrova VERSION ...)"
    return match.group(1)


def module_version(module: str) -> str:
    """A module's own version: the one its kestrova_module() call in
    CMakeLists.txt gives it."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(rf"^\s*kestrova_module\({re.escape(module)} VERSION ([0-9.]+)", text, re.M)
    assert match, f"CMakeLists.txt: no kestrova_module({module} VERSION ...)"
    return match.group(1)


def openssl(*args, cwd):
    subprocess.run(["openssl", *map(str, args)], cwd=cwd, check=True, capture_output=True)


class ThrowawayAuthority:
    """A root certificate authority that lives in one directory for one test
    run. Nothing of it is kept, and no system trusts it."""

    def __init__(self, directory: pathlib.Path, name: str):
        self.directory = directory
        directory.mkdir(parents=True)
        self.certificate = directory / "ca.pem"
        self.serial = 1
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", f"/CN={name}",
                "-addext", "basicConstraints=critical,CA:true",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)

    def issue(self, name: str, extensions: str):
        """A certificate for `name` signed by this authority, with a fresh key;
        returns (certificate, key)."""
        d = self.directory
        stem = re.sub(r"\W+", "-", name).strip("-").lower()
        key, certificate = d / f"{stem}.key", d / f"{stem}.pem"
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", f"{stem}.csr",
                "-subj", f"/CN={name}", cwd=d)
        (d / f"{stem}.ext").write_text(extensions)
        self.serial += 1
        openssl("x509", "-req", "-in", f"{stem}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-set_serial", str(self.serial), "-days", "2", "-out", certificate,
                "-extfile", f"{stem}.ext", cwd=d)
        return certificate, key

    def code_signing_pkcs12(self, name: str, password: str):
        """A code-signing certificate issued by this authority, with its key, in
        a PKCS#12 file protected by the password; returns (PKCS#12 file,
        password file, certificate). The password file ends in a newline, as
        `echo` writes it."""
        certificate, key = self.issue(name, "basicConstraints=critical,CA:false\n"
                                            "keyUsage=critical,digitalSignature\n"
                                            "extendedKeyUsage=codeSigning\n")
        password_file = self.directory / "password"
        password_file.write_text(password + "\n")
        pkcs12 = self.directory / "signer.p12"
        openssl("pkcs12", "-export", "-inkey", key, "-in", certificate, "-certfile", "ca.pem",
                "-out", pkcs12, "-passout", f"file:{password_file}", cwd=self.directory)
        return pkcs12, password_file, certificate


class ThrowawayTimeStampServer:
    """An RFC 3161 time-stamp server on the loopback interface, answering with
    `openssl ts` under a certificate of the given authority. Use as a context
    manager; `url` is where it listens."""

    def __init__(self, authority: ThrowawayAuthority):
        self.directory = authority.directory
        certificate, key = authority.issue("Kestrova test time stamps",
                                           "basicConstraints=critical,CA:false\n"
                                           "keyUsage=critical,digitalSignature\n"
                                           "extendedKeyUsage=critical,timeStamping\n")
        (self.directory / "tsa-serial").write_text("01\n")
        self.config = self.directory / "tsa.cnf"
        self.config.write_text(
            "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
            f"serial = {self.directory / 'tsa-serial'}\n"
            f"signer_cert = {certificate}\nsigner_key = {key}\ncerts = {authority.certificate}\n"
            "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512, sha1\n"
            "accuracy = secs:1\ness_cert_id_alg = sha256\n")
        self.answered = 0

    def __enter__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", str(server.config),
                                        "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                                       input=query, capture_output=True).stdout
                server.answered += 1
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.http.server_port}/"
        return self

    def __exit__(self, *exc):
        self.http.shutdown()
        self.thread.join()
        self.http.server_close()
