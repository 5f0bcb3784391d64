#!/usr/bin/env python3
"""A local stand-in for the Tavix upload API, for development and tests.

Serves every route the Zorvo upload client calls, on 127.0.0.1, checking each request strictly
(key header, exact headers, multipart framing) and recording what it received. Failures are
scripted through the control routes under /__sim/ (which need no key):

  POST /__sim/script   {"route": "POST /upload", "responses": [{"status": 500, "body": "..."}]}
                       a response may instead hold "mode": "hang" (never answer), "close"
                       (drop the connection), "slow" with "delay": seconds (the usual answer,
                       that long after the request was read whole), or one of the drops below,
                       and "headers"; routes
                       of DELETE /deleteUpload may name one file: "DELETE /deleteUpload file=b"
                       drops, after reading the body (or its first "read" bytes):
                         "no-answer"            close without a byte
                         "continue-then-close"  send "100 Continue", then close
                         "cut-status-line"      close inside the status line
                         "reset"                reset the connection
  POST /__sim/keys     {"keys": ["..."]}   the keys that are accepted
  POST /__sim/posts    {"a1": {"post": {...}}}   answers of GET /posts/<code>
  POST /__sim/usage    {...}   the answer of GET /usage-history
  POST /__sim/reset    forget the recorded requests, scripts and violations
  GET  /__sim/requests {"requests": [...], "violations": [...]}

Run: tavix_simulator.py [--port N] [--key KEY ...] [--tls CERT KEY]; prints "listening http://127.0.0.1:PORT".
"""

import argparse
import hashlib
import json
import os
import re
import secrets
import socket
import struct
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BOUNDARY_CHARS = re.compile(r"^[0-9A-Za-z'()+_,\-./:=? ]{0,69}[0-9A-Za-z'()+_,\-./:=?]$")
PART_HEADER = re.compile(rb'^Content-Disposition: form-data; name="file"; filename="([^"\r\n]*)"$')
CHUNK = 256 * 1024
# What each drop sends before the connection ends.
DROPS = {"no-answer": b"", "continue-then-close": b"HTTP/1.1 100 Continue\r\n\r\n",
         "cut-status-line": b"HTTP/1.1 20", "reset": b""}


class Violation(Exception):
    """A request that a strict server would refuse; answered 400 and recorded."""


class State:
    def __init__(self, keys):
        self.lock = threading.Lock()
        self.keys = set(keys)
        self.stop = threading.Event()
        self.reset()

    def reset(self):
        self.requests = []
        self.violations = []
        self.scripts = {}
        self.theme = "t1"
        self.uploads = [{"code": "c1", "url": "https://tavix.example/p/c1", "isAlbum": False,
                         "thumbnailUrl": "https://tavix.example/t/c1.jpg",
                         "size_formatted": "1.2 MB", "uploaded": "2026-12-01T10:00:00Z"}]
        self.posts = {"a1": {"post": {"code": "a1", "title": "Clip", "postPrivacy": "unlisted",
                                      "url": "https://tavix.example/p/a1", "isAlbum": True,
                                      "views": 3, "files": [{"fileName": "a"}, {"fileName": "b"},
                                                            {"fileName": "c"}]}}}
        self.usage = {"history": [{"day": "2026-12-01", "count": 2, "bytes": 2048}],
                      "stats": {"totalBytes": 2048, "totalUploads": 2, "activeDays": 1,
                                "currentStreak": 1,
                                "biggestDay": {"day": "2026-12-01", "count": 2, "bytes": 2048},
                                "windowDays": 365}}
        self.next_post = 1

    def take_script(self, *routes):
        with self.lock:
            for route in routes:
                queue = self.scripts.get(route)
                if queue:
                    return queue.pop(0)
        return None


def header_bytes(value):
    # http.server decodes header lines as Latin-1, which keeps every byte.
    return value.encode("latin-1")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavixSimulator/1"
    state = None  # set by main
    delay = 0  # seconds before the answer of the request being served

    def log_message(self, *args):
        pass

    # --- plumbing -------------------------------------------------------------------------

    def answer(self, status, document=None, raw=None, headers=None):
        if self.delay:
            # As a service still storing what it took in: the request was read whole.
            self.state.stop.wait(self.delay)
        body = raw if raw is not None else (b"" if document is None else
                                            json.dumps(document).encode())
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if raw is None and document is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def header_list(self):
        return [[name, header_bytes(value).decode("utf-8", "replace")]
                for name, value in self.headers.items()]

    def one_header(self, name):
        values = self.headers.get_all(name) or []
        if len(values) > 1:
            raise Violation(f"header {name} sent {len(values)} times")
        return None if not values else header_bytes(values[0]).decode("utf-8", "replace")

    def no_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise Violation("Transfer-Encoding on a request without body")
        if self.headers.get("Content-Length") not in (None, "0"):
            raise Violation("a body on a request that takes none")
        if self.headers.get("Content-Type") is not None:
            raise Violation("Content-Type on a request without body")

    def read_small_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise Violation("Transfer-Encoding is not accepted")
        length = self.headers.get("Content-Length")
        if length is None:
            raise Violation("missing Content-Length")
        data = self.rfile.read(int(length))
        if len(data) != int(length):
            raise Violation("body shorter than Content-Length")
        return data

    # --- dispatch ---------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PATCH(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def dispatch(self):
        self.delay = 0
        target = self.path
        path = target.split("?", 1)[0]
        if path.startswith("/__sim/"):
            return self.control(path)
        record = {"method": self.command, "target": target, "headers": self.header_list()}
        state = self.state
        with state.lock:
            state.requests.append(record)
        try:
            route = f"{self.command} {path}"
            script = state.take_script(
                f"{route} file={self.headers.get('file', '')}", route,
                f"{self.command} /posts/*" if path.startswith("/posts/") else "")
            if script is not None and script.get("mode") == "hang":
                # Neither the body is read nor an answer sent, until the server stops.
                state.stop.wait(300)
                return
            if script is not None and script.get("mode") == "slow":
                self.delay = script["delay"]
                script = None
            if script is not None and script.get("mode") == "close":
                self.close_connection = True
                return
            if script is not None and script.get("mode") in DROPS:
                return self.drop(script)
            key = self.headers.get_all("tavix-key") or []
            if len(key) != 1 or header_bytes(key[0]).decode("utf-8", "replace") not in state.keys:
                self.drain()
                return self.answer(401, {"error": "invalid key"})
            self.route(route, path, target, record, script)
        except Violation as violation:
            with state.lock:
                state.violations.append(f"{self.command} {target}: {violation}")
            self.answer(400, {"error": f"simulator: {violation}"})

    def drop(self, script):
        """Ends the call without an answer, as a failing service or network may."""
        length = int(self.headers.get("Content-Length") or 0)
        remaining = min(length, script.get("read", length))
        while remaining > 0:
            chunk = self.rfile.read(min(CHUNK, remaining))
            if not chunk:
                break
            remaining -= len(chunk)
        self.close_connection = True
        self.wfile.write(DROPS[script["mode"]])
        if script["mode"] == "reset":
            # Closed at once with a zero linger time: a reset, and no orderly end before it.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            os.close(self.connection.detach())

    def drain(self):
        length = self.headers.get("Content-Length")
        if length and not self.headers.get("Transfer-Encoding"):
            remaining = int(length)
            while remaining > 0:
                chunk = self.rfile.read(min(CHUNK, remaining))
                if not chunk:
                    break
                remaining -= len(chunk)

    def scripted(self, script):
        headers = dict(script.get("headers", {}))
        if "location" in script:
            headers["Location"] = script["location"]
        body = script.get("body", "")
        raw = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.answer(script.get("status", 200), raw=raw, headers=headers)

    def route(self, route, path, target, record, script):
        state = self.state
        if route == "GET /users/@me":
            self.no_body()
            if script is not None:
                return self.scripted(script)
            return self.answer(200, {"user": {
                "id": "u1", "username": "ana", "nickname": "Ana", "verified": True,
                "limits": {"plan": "plus", "usage": {"used": 5, "quota": 100,
                                                     "resetsInSeconds": 60}},
                "theme": state.theme}})
        if route == "PATCH /theme":
            if (self.one_header("Content-Type") or "") != "application/json":
                raise Violation("PATCH /theme needs content-type application/json")
            body = self.read_small_body()
            record["body"] = body.decode("utf-8", "replace")
            try:
                document = json.loads(body)
            except ValueError:
                raise Violation("PATCH /theme body is not JSON")
            if (not isinstance(document, dict) or list(document) != ["theme"]
                    or not isinstance(document["theme"], str)):
                raise Violation('PATCH /theme body must be exactly {"theme": string}')
            if json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode() != body:
                raise Violation("PATCH /theme body is not compact JSON")
            if script is not None:
                return self.scripted(script)
            state.theme = document["theme"]
            return self.answer(200, {})
        if route == "POST /upload":
            return self.upload(record, script)
        if route == "GET /uploads":
            self.no_body()
            if target != "/uploads?limit=24":
                raise Violation(f"unexpected gallery target {target}")
            if script is not None:
                return self.scripted(script)
            with state.lock:
                listing = list(reversed(state.uploads))[:24]
            return self.answer(200, {"uploads": listing})
        if self.command == "GET" and path.startswith("/posts/"):
            self.no_body()
            if script is not None:
                return self.scripted(script)
            code = path[len("/posts/"):]
            from urllib.parse import unquote
            code = unquote(code)
            post = state.posts.get(code)
            if post is None:
                return self.answer(404, {"message": "not found"})
            return self.answer(200, post)
        if route == "PATCH /editUpload":
            self.no_body()
            if self.one_header("code") is None:
                raise Violation("PATCH /editUpload without a code header")
            record["edit"] = {name: self.one_header(name)
                              for name in ("code", "title", "description", "post-privacy")
                              if self.headers.get(name) is not None}
            if script is not None:
                return self.scripted(script)
            return self.answer(200, {"ok": True})
        if route == "DELETE /deleteUpload":
            self.no_body()
            name = self.one_header("file")
            if name is None:
                raise Violation("DELETE /deleteUpload without a file header")
            if script is not None:
                return self.scripted(script)
            return self.answer(200, {})
        if route == "GET /usage-history":
            self.no_body()
            if script is not None:
                return self.scripted(script)
            return self.answer(200, state.usage)
        self.drain()
        return self.answer(404, {"message": "not found"})

    # --- POST /upload -------------------------------------------------------------------------

    def upload(self, record, script):
        if self.headers.get("Transfer-Encoding"):
            raise Violation("Transfer-Encoding is not accepted on /upload")
        content_type = self.one_header("Content-Type") or ""
        prefix = "multipart/form-data; boundary="
        if not content_type.startswith(prefix):
            raise Violation(f"bad Content-Type {content_type!r}")
        boundary = content_type[len(prefix):]
        if not BOUNDARY_CHARS.match(boundary):
            raise Violation("boundary is not 1-70 RFC 2046 characters")
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            raise Violation("missing or bad Content-Length")
        if self.one_header("post-privacy") is None:
            raise Violation("missing post-privacy header")
        record["post"] = {name: self.one_header(name)
                          for name in ("post-privacy", "post-title", "post-description",
                                       "post-type")
                          if self.headers.get(name) is not None}
        record["parts"] = self.read_multipart(int(length), boundary.encode("latin-1"))
        if script is not None:
            return self.scripted(script)
        state = self.state
        with state.lock:
            code = f"p{state.next_post}"
            state.next_post += 1
            url = f"https://tavix.example/p/{code}"
            state.uploads.append({"code": code, "url": url,
                                  "isAlbum": len(record["parts"]) > 1,
                                  "uploaded": "2026-12-14T12:00:00Z"})
            state.posts[code] = {"post": {"code": code, "url": url,
                                          "postPrivacy": record["post"]["post-privacy"],
                                          "files": [{"fileName": p["filename"]}
                                                    for p in record["parts"]]}}
        return self.answer(200, {"post": {"url": url}})

    def read_multipart(self, length, boundary):
        remaining = [length]

        def more():
            if remaining[0] == 0:
                return b""
            chunk = self.rfile.read(min(CHUNK, remaining[0]))
            if not chunk:
                raise Violation("connection ended before Content-Length bytes")
            remaining[0] -= len(chunk)
            return chunk

        buffer = bytearray()

        def need(count):
            while len(buffer) < count:
                chunk = more()
                if not chunk:
                    raise Violation("body ended inside the multipart framing")
                buffer.extend(chunk)

        first = b"--" + boundary + b"\r\n"
        need(len(first))
        if bytes(buffer[:len(first)]) != first:
            raise Violation("body does not start with --boundary CRLF")
        del buffer[:len(first)]
        delimiter = b"\r\n--" + boundary
        parts = []
        while True:
            while b"\r\n\r\n" not in buffer:
                if len(buffer) > 8192:
                    raise Violation("part header too long")
                need(len(buffer) + 1)
            end = buffer.index(b"\r\n\r\n")
            header = bytes(buffer[:end])
            del buffer[:end + 4]
            match = PART_HEADER.match(header)
            if not match:
                raise Violation(f"part header is not exactly one Content-Disposition line: "
                                f"{header[:200]!r}")
            digest = hashlib.sha256()
            size = 0
            head = b""
            tail = b""
            while True:
                found = buffer.find(delimiter)
                if found >= 0:
                    content = bytes(buffer[:found])
                    del buffer[:found + len(delimiter)]
                else:
                    keep = len(delimiter) - 1
                    content = bytes(buffer[:max(0, len(buffer) - keep)])
                    del buffer[:len(content)]
                digest.update(content)
                size += len(content)
                if len(head) < 16:
                    head += content[:16 - len(head)]
                tail = (tail + content)[-16:]
                if found >= 0:
                    break
                chunk = more()
                if not chunk:
                    raise Violation("body ended inside a part")
                buffer.extend(chunk)
            parts.append({"filename": match.group(1).decode("utf-8", "replace"),
                          "size": size, "sha256": digest.hexdigest(),
                          "head": head.decode("latin-1"), "tail": tail.decode("latin-1")})
            need(2)
            marker = bytes(buffer[:2])
            del buffer[:2]
            if marker == b"\r\n":
                continue
            if marker != b"--":
                raise Violation("boundary not followed by CRLF or --")
            need(2)
            if bytes(buffer[:2]) != b"\r\n":
                raise Violation("closing boundary not followed by CRLF")
            del buffer[:2]
            if buffer or remaining[0]:
                raise Violation("bytes after the closing boundary")
            return parts

    # --- control ------------------------------------------------------------------------------

    def control(self, path):
        state = self.state
        body = b""
        if self.command == "POST":
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        document = json.loads(body) if body else None
        with state.lock:
            if path == "/__sim/requests":
                answer = {"requests": state.requests, "violations": state.violations}
            elif path == "/__sim/reset":
                state.reset()
                answer = {}
            elif path == "/__sim/script":
                state.scripts.setdefault(document["route"], []).extend(document["responses"])
                answer = {}
            elif path == "/__sim/keys":
                state.keys = set(document["keys"])
                answer = {}
            elif path == "/__sim/posts":
                state.posts.update(document)
                answer = {}
            elif path == "/__sim/usage":
                state.usage = document
                answer = {}
            else:
                answer = None
        if answer is None:
            return self.answer(404, {"message": "no such control route"})
        return self.answer(200, answer)


def main():
    parser = argparse.ArgumentParser(description="Local Tavix upload API simulator")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="serve https with this certificate and private key (PEM)")
    parser.add_argument("--key", action="append", default=[],
                        help="an accepted API key (repeatable); a random one when none")
    options = parser.parse_args()
    keys = options.key or [secrets.token_hex(16)]
    Handler.state = State(keys)
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    scheme = "http"
    if options.tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*options.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    print(f"listening {scheme}://127.0.0.1:{port}", flush=True)
    if not options.key:
        print(f"key {keys[0]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        Handler.state.stop.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
