"""A small PNG reader for 8-bit indexed and grey images, standard library only."""

import struct
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'


class Image:
    def __init__(self, width, height, colour_type, pixels, palette):
        self.width = width
        self.height = height
        self.colour_type = colour_type
        self.pixels = pixels      # bytes, row-major, one byte per pixel
        self.palette = palette    # PLTE bytes, or None


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(data, width, height):
    out = bytearray(width * height)
    prior = bytes(width)
    stride = width + 1
    for y in range(height):
        kind = data[y * stride]
        row = bytearray(data[y * stride + 1:(y + 1) * stride])
        if kind == 1:
            for x in range(1, width):
                row[x] = (row[x] + row[x - 1]) & 0xFF
        elif kind == 2:
            row = bytearray((a + b) & 0xFF for a, b in zip(row, prior))
        elif kind == 3:
            row[0] = (row[0] + (prior[0] >> 1)) & 0xFF
            for x in range(1, width):
                row[x] = (row[x] + ((row[x - 1] + prior[x]) >> 1)) & 0xFF
        elif kind == 4:
            row[0] = (row[0] + prior[0]) & 0xFF
            for x in range(1, width):
                row[x] = (row[x] + _paeth(row[x - 1], prior[x], prior[x - 1])) & 0xFF
        elif kind != 0:
            raise ValueError(f'row {y}: unknown filter type {kind}')
        out[y * width:(y + 1) * width] = row
        prior = row
    return bytes(out)


def read(path):
    with open(path, 'rb') as f:
        blob = f.read()
    if not blob.startswith(SIGNATURE):
        raise ValueError(f'{path}: not a PNG file')
    pos = len(SIGNATURE)
    header = None
    palette = None
    idat = []
    while pos < len(blob):
        (length,) = struct.unpack('>I', blob[pos:pos + 4])
        kind = blob[pos + 4:pos + 8]
        body = blob[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack('>I', blob[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f'{path}: bad CRC in {kind!r}')
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = bytes(body)
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    if header is None:
        raise ValueError(f'{path}: no IHDR')
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (0, 3) or interlace != 0:
        raise ValueError(f'{path}: depth {depth}, colour type {colour_type}, '
                         f'interlace {interlace} is not handled')
    data = zlib.decompress(b''.join(idat))
    if len(data) != (width + 1) * height:
        raise ValueError(f'{path}: {len(data)} bytes of image data')
    return Image(width, height, colour_type, _unfilter(data, width, height), palette)
