"""What the release tests share: the version the project defines, and
certificate authorities made with openssl for one test run only."""
import pathlib
import re
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[2]


def project_version() -> str:
    """The version in project() of CMakeLists.txt, the one place that defines it."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(Kestrova VERSION ([0-9.]+)", text, re.M)
    assert match, "CMakeLists.txt: no project(Kestrova VERSION ...)"
    return match.group(1)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class ThrowawayAuthority:
    """A root certificate authority that lives in one directory for one test
    run. Nothing of it is kept, and no system trusts it."""

    def __init__(self, directory: pathlib.Path, name: str):
        self.directory = directory
        directory.mkdir(parents=True)
        self.certificate = directory / "ca.pem"
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", f"/CN={name}",
                "-addext", "basicConstraints=critical,CA:true",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)

    def code_signing_pkcs12(self, name: str, password: str):
        """A code-signing certificate issued by this authority, with its key, in
        a PKCS#12 file protected by the password; returns (PKCS#12 file,
        password file). The password file ends in a newline, as `echo` writes it."""
        d = self.directory
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
                "-subj", f"/CN={name}", cwd=d)
        (d / "signer.ext").write_text(
            "basicConstraints=critical,CA:false\n"
            "keyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=codeSigning\n")
        openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2",
                "-days", "2", "-out", "signer.pem", "-extfile", "signer.ext", cwd=d)
        password_file = d / "password"
        password_file.write_text(password + "\n")
        openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem",
                "-out", "signer.p12", "-passout", f"file:{password_file}", cwd=d)
        return d / "signer.p12", password_file
