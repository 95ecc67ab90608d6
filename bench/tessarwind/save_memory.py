#!/usr/bin/env python3
"""Memory of tessarwind-host across 120 saves of 1 MiB from its page.

Starts tools/tessarwind-host (default: the linux-release build's) with a
private program folder and private settings, connects as its page, and sends
120 "salvar_configuracoes" of about 1 MiB each, 16 waiting at a time (as many
as one connection may have in flight). Prints the host's resident memory
before, its peak and after the answers have come and the host has settled.
Target: after - start under 64 MB.

    save_memory.py [TESSARWIND_HOST] [SAVES] [IN_FLIGHT]

IN_FLIGHT 120 sends every save at once, as a page that ignores the limit
would (the host refuses what is over it).
"""
import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

SAVES = 120
IN_FLIGHT = 16
TARGET_MB = 64


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Page:
    """A minimal WebSocket client for the page's bridge."""

    def __init__(self, port, token):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        origin = "http://127.0.0.1:%d" % port
        self.s.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                        % (port, origin, key)).encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self.s.recv(4096)
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise SystemExit("upgrade refused: %r" % head)
        self.send(json.dumps({"token": token}))
        self.receive()  # ready

    def send(self, text):
        data = text.encode()
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        mask = os.urandom(4)
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(data)) if n < 4096 else xor_mask(data, mask)
        self.s.sendall(head + mask + body)

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.s.recv(1 << 20)
            if not chunk:
                raise SystemExit("connection closed")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def receive(self):
        b0, b1 = self.need(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self.need(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self.need(8))[0]
        payload = self.need(n)
        if b0 & 0x0F == 8:
            raise SystemExit("closed by the host: %r" % payload)
        return payload.decode()


def xor_mask(data, mask):
    m = int.from_bytes(mask * ((len(data) + 3) // 4), "big") >> (8 * ((4 - len(data) % 4) % 4))
    return (int.from_bytes(data, "big") ^ m).to_bytes(len(data), "big")


def main():
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "linux-release")
    host = sys.argv[1] if len(sys.argv) > 1 else os.path.join(build, "bin", "tessarwind-host")
    saves = int(sys.argv[2]) if len(sys.argv) > 2 else SAVES
    in_flight = int(sys.argv[3]) if len(sys.argv) > 3 else IN_FLIGHT
    root = tempfile.mkdtemp(prefix="tw-save-memory-")
    try:
        os.makedirs(os.path.join(root, "program", "web"))
        with open(os.path.join(root, "program", "web", "index.html"), "w") as f:
            f.write("<!doctype html><title>bench</title>")
        env = dict(os.environ, APPDATA=os.path.join(root, "appdata"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"), HOME=root)
        p = subprocess.Popen([host, "--pasta", os.path.join(root, "program"), "--pipe", os.path.join(root, "none"),
                              "--overlay", os.path.join(root, "no-overlay"), "--porta", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        try:
            m = re.match(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})", p.stdout.readline().decode())
            if not m:
                raise SystemExit("no address line")
            page = Page(int(m.group(1)), m.group(2))
            page.send(json.dumps({"id": 1, "cmd": "carregar_configuracoes"}))
            settings = json.loads(page.receive())["ok"]["settings"]
            time.sleep(1)
            start = status_kb(p.pid, "VmRSS")
            began = time.time()
            sent = answered = refused = 0
            while answered < saves:
                while sent < saves and sent - answered < in_flight:
                    settings["preset"] = "%06d" % sent + "x" * (1000000 - 6)
                    sent += 1
                    page.send(json.dumps({"id": 100 + sent, "cmd": "salvar_configuracoes",
                                          "args": {"settings": settings}}))
                reply = json.loads(page.receive())
                if "id" in reply:
                    answered += 1
                    if "err" in reply and not refused:
                        print("first error: %s" % reply["err"][:200])
                    refused += "err" in reply
            took = time.time() - began
            time.sleep(3)
            after = status_kb(p.pid, "VmRSS")
            peak = status_kb(p.pid, "VmHWM")
            print("saves: %d of ~1 MiB in %.1f s, %d answered with an error" % (saves, took, refused))
            print("host RSS: start %.1f MB, peak %.1f MB, after %.1f MB (after - start %.1f MB, target < %d MB)"
                  % (start / 1024, peak / 1024, after / 1024, (after - start) / 1024, TARGET_MB))
            ok = (after - start) / 1024 < TARGET_MB
            print("within target" if ok else "OVER TARGET")
            return 0 if ok else 1
        finally:
            try:
                p.stdin.write(b"sair\n")
                p.stdin.close()
            except OSError:
                pass
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
