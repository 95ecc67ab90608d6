"""A minimal WebSocket client for the page's bridge, as tessarwind's page
talks to tessarwind or tessarwind-host: connects to 127.0.0.1:PORT/ws, hands
over the launch code of the page's address, takes the token it is exchanged
for (self.token) and the "ready" answer."""
import base64
import json
import os
import socket
import struct


class Page:
    def __init__(self, port, code):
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
        self.send(json.dumps({"code": code}))
        answer = json.loads(self.receive())
        if not isinstance(answer, dict) or not isinstance(answer.get("token"), str):
            raise SystemExit("no token for the launch code: %r" % answer)
        self.token = answer["token"]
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
