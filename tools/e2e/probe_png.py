"""Screenshots that x11-probe shot writes (8-bit RGB PNG, filter 0 on every
row), read without any image tool: pixels, a region's bytes, its colours."""
import struct
import zlib


def read_png(path):
    """(width, height, the rows as stored, bytes per row with its filter byte)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, w, h = 8, b"", 0, 0
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h = struct.unpack(">II", body[:8])
            if body[8:10] != b"\x08\x02":
                raise ValueError("%s: not 8-bit RGB" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 3 + 1
    if len(raw) != stride * h or any(raw[y * stride] != 0 for y in range(h)):
        raise ValueError("%s: rows not as x11-probe writes them" % path)
    return w, h, raw, stride


class Shot:
    def __init__(self, path):
        self.path = path
        self.w, self.h, self.raw, self.stride = read_png(path)

    def pixel(self, x, y):
        i = y * self.stride + 1 + x * 3
        return tuple(self.raw[i:i + 3])

    def region(self, x, y, w, h):
        """The RGB bytes of the rectangle, row after row (clipped to the picture)."""
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, self.w), min(y + h, self.h)
        if x1 <= x0 or y1 <= y0:
            return b""
        return b"".join(self.raw[r * self.stride + 1 + x0 * 3:r * self.stride + 1 + x1 * 3] for r in range(y0, y1))

    def colours(self, x, y, w, h, enough=None):
        """How many different colours the rectangle holds; counting stops
        once it is past `enough`, when given."""
        seen = set()
        data = self.region(x, y, w, h)
        row = max(w, 1) * 3
        for at in range(0, len(data), row):
            line = data[at:at + row]
            seen.update(line[i:i + 3] for i in range(0, len(line), 3))
            if enough is not None and len(seen) > enough:
                break
        return len(seen)
