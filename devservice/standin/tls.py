"""A local certificate authority and a server certificate for 127.0.0.1 and localhost."""

from __future__ import annotations

import secrets
import ssl
import tempfile
from pathlib import Path

from .layout import Layout
from .tools import run

_OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Nimbra development CA
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
"""

_EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def ensure_certificates(layout: Layout) -> None:
    """Makes the authority once, and the server certificate whenever it is missing or older."""
    layout.tls.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=layout.tls) as tmp_dir:
        tmp = Path(tmp_dir)
        config = tmp / "openssl.cnf"
        config.write_text(_OPENSSL_CONFIG, encoding="ascii")
        if not (layout.ca_cert.is_file() and layout.ca_key.is_file()):
            _make_authority(layout, tmp, config)
        if _server_needs_renewal(layout):
            _make_server_certificate(layout, tmp, config)


def _make_authority(layout: Layout, tmp: Path, config: Path) -> None:
    run(["openssl", "req", "-x509", "-config", str(config), "-extensions", "ca_ext", *_EC_KEY,
         "-keyout", str(tmp / "ca.key"), "-out", str(tmp / "ca.pem"), "-days", "3650",
         "-subj", "/CN=Nimbra development CA"])
    (tmp / "ca.key").chmod(0o600)
    (tmp / "ca.key").replace(layout.ca_key)
    (tmp / "ca.pem").replace(layout.ca_cert)


def _server_needs_renewal(layout: Layout) -> bool:
    if not (layout.server_cert.is_file() and layout.server_key.is_file()):
        return True
    return layout.server_cert.stat().st_mtime < layout.ca_cert.stat().st_mtime


def _make_server_certificate(layout: Layout, tmp: Path, config: Path) -> None:
    csr = tmp / "server.csr"
    run(["openssl", "req", "-new", "-config", str(config), *_EC_KEY,
         "-keyout", str(tmp / "server.key"), "-out", str(csr), "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", str(csr), "-CA", str(layout.ca_cert),
         "-CAkey", str(layout.ca_key), "-set_serial", "0x" + secrets.token_hex(16),
         "-days", "825", "-extfile", str(config), "-extensions", "server_ext",
         "-out", str(tmp / "server.pem")])
    (tmp / "server.key").chmod(0o600)
    (tmp / "server.key").replace(layout.server_key)
    (tmp / "server.pem").replace(layout.server_cert)


def server_context(layout: Layout) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(layout.server_cert, layout.server_key)
    return context
