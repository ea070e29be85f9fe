"""HTTPS with the local certificate authority: trusted with it, refused without it."""

from __future__ import annotations

import socket
import ssl
import unittest
import urllib.request

import support


class Tls(support.ServiceTest):
    def handshake(self, context: ssl.SSLContext, server_name: str) -> str:
        with socket.create_connection(("127.0.0.1", self.service.https_port), timeout=10) as raw:
            with context.wrap_socket(raw, server_hostname=server_name) as tls:
                return tls.version()

    def test_verifies_against_the_local_authority(self) -> None:
        for name in ("127.0.0.1", "localhost"):
            with self.subTest(server_name=name):
                self.assertIn(self.handshake(self.service.tls_context(), name), ("TLSv1.2", "TLSv1.3"))

    def test_fails_without_the_local_authority(self) -> None:
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.handshake(ssl.create_default_context(), "127.0.0.1")

    def test_fails_for_a_name_the_certificate_does_not_carry(self) -> None:
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.handshake(self.service.tls_context(), "app.brightmoor.net")

    def test_a_failed_handshake_does_not_stop_the_server(self) -> None:
        for _ in range(3):
            with self.assertRaises(ssl.SSLError):
                self.handshake(ssl.create_default_context(), "127.0.0.1")
        with socket.create_connection(("127.0.0.1", self.service.https_port), timeout=10) as raw:
            raw.sendall(b"GET /task HTTP/1.1\r\nHost: x\r\n\r\n")  # plain text on the TLS port
            try:
                raw.recv(100)
            except ConnectionResetError:
                pass
        url = self.service.https_origin + "/task"
        with urllib.request.urlopen(url, timeout=10, context=self.service.tls_context()) as answer:
            self.assertEqual(200, answer.status)


if __name__ == "__main__":
    unittest.main()
