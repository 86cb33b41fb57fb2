"""An independent model of the viewer, in plain Python.

It rebuilds, from the seed and a key script, the height map and every frame
the viewer shows: the generator's random draws, the plasma subdivision, the
fixed-point tables, the mesh with its 16-bit and 32-bit arithmetic, the line
drawing, the palette and the keyboard routine, driven by the headless clock's
delivery rule. The comparison tests hold the binary to it.

Only the standard library is used, so the model runs wherever python3 does.
"""

import math
import struct

SIDE = 150          # the height map is SIDE x SIDE
MESH = 40           # vertices along each axis of the mesh
WIDTH, HEIGHT = 320, 200
SCREEN_BYTES = WIDTH * HEIGHT

# Key slots in the order the frame loop tests them.
SLOT_CODES = (0x10, 0x1E, 0x18, 0x19, 0x39, 0x11, 0x1F, 0x25, 0x26, 0x01, 0x32)
ESC_SLOT = 9
KEY_CODES = {
    'Q': 0x10, 'A': 0x1E, 'O': 0x18, 'P': 0x19, 'SPACE': 0x39, 'W': 0x11,
    'S': 0x1F, 'K': 0x25, 'L': 0x26, 'ESC': 0x01, 'M': 0x32,
}


# ---- integer helpers: the 16-bit int and 32-bit long of the PC compiler ----

def w16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def w32(v):
    return ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def cdiv(a, b):
    """Signed division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def crem(a, b):
    """Remainder with the sign of the dividend."""
    return a - b * cdiv(a, b)


# ---- the run-time library's generator ----

class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFF
        self.draws = 0

    def __call__(self):
        self.state = (self.state * 22695477 + 1) & 0xFFFFFFFF
        self.draws += 1
        return (self.state >> 16) & 0x7FFF


# ---- fixed-point trigonometric tables ----

def _float32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def _build_tables():
    sin_t = [0] * 361
    cos_t = [0] * 361
    for i in range(360):
        a = _float32(i * 3.141592653589793 / 180)
        sin_t[i] = int(math.sin(a) * 65535.0)
        cos_t[i] = int(math.cos(a) * 65535.0)
    return sin_t, cos_t


SIN_TABLE, COS_TABLE = _build_tables()


def vell_sin(angle):
    return SIN_TABLE[abs(crem(w16(angle), 360))]


def vell_cos(angle):
    return COS_TABLE[abs(crem(w16(angle), 360))]


# ---- plasma terrain ----

class Plasma:
    """Midpoint displacement over a SIDE x SIDE grid; 0 marks an unset cell."""

    def __init__(self, seed, size=SIDE):
        self.rand = Rand(seed)
        self.size = size
        self.divisor = size // 6
        self.grid = bytearray(size * size)

    def cell(self, x, y):
        return self.grid[x + y * self.size]

    def rand_pixel(self, x, y, x1, y1, x2, y2):
        mean = (self.cell(x1, y1) + self.cell(x2, y2)) >> 1
        d = abs(x - x1) + abs(y - y1)
        r = self.rand() % 200 - 100
        value = mean + cdiv(w16(d * r), self.divisor)
        value = min(max(value, 1), 255)
        self.grid[x + y * self.size] = value
        return value

    def new_land(self, x1, y1, x2, y2):
        corners = ((x1, y1), (x2, y1), (x2, y2), (x1, y2))
        values = [self.cell(x, y) for x, y in corners]
        total = sum(values)
        count = sum(1 for v in values if v)
        if total == 0:
            level = self.rand() % 256
        elif self.rand() % 32 == 0:
            level = self.rand() % 256
        else:
            level = total // count
        for x, y in corners:
            if self.cell(x, y) == 0:
                self.grid[x + y * self.size] = (self.rand() % 80 + level - 40) & 0xFF
        self.do_plasma(x1, y1, x2, y2)

    def do_plasma(self, x1, y1, x2, y2):
        if x2 - x1 <= 1 and y2 - y1 <= 1:
            return
        mx = (x1 + x2) >> 1
        my = (y1 + y2) >> 1
        top = self.cell(mx, y1) or self.rand_pixel(mx, y1, x1, y1, x2, y1)
        right = self.cell(x2, my) or self.rand_pixel(x2, my, x2, y1, x2, y2)
        bottom = self.cell(mx, y2) or self.rand_pixel(mx, y2, x1, y2, x2, y2)
        left = self.cell(x1, my) or self.rand_pixel(x1, my, x1, y1, x1, y2)
        if self.cell(mx, my) == 0:
            self.grid[mx + my * self.size] = (top + right + bottom + left) >> 2
        self.do_plasma(x1, y1, mx, my)
        self.do_plasma(mx, y1, x2, my)
        self.do_plasma(x1, my, mx, y2)
        self.do_plasma(mx, my, x2, y2)

    def generate(self):
        n = self.size
        self.new_land(0, 0, n - 1, n - 1)
        # map[x][y] = cell (x, y): one block per column.
        return [bytes(self.grid[x::n]) for x in range(n)]


def generate_heights(seed):
    """The generator's map for a seed, before rescaling: heights[x][y]."""
    return Plasma(seed).generate()


def rescale(heights):
    return [bytes(h // 9 + 1 for h in column) for column in heights]


def corner_seeds(seed):
    """The four corners as the seeding leaves them, from the first five draws
    on the blank grid: (0, 0), (149, 0), (149, 149), (0, 149)."""
    rand = Rand(seed)
    level = rand() % 256
    return tuple((rand() % 80 + level - 40) & 0xFF for _ in range(4))


# ---- palette ----

def default_palette():
    """The VGA BIOS palette that mode 13h loads: 768 DAC components."""
    ega = ((0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0),
           (42, 0, 42), (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63),
           (21, 63, 21), (21, 63, 63), (63, 21, 21), (63, 21, 63),
           (63, 63, 21), (63, 63, 63))
    grey = (0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63)
    ramps = ((0, 16, 31, 47, 63), (31, 39, 47, 55, 63), (45, 49, 54, 58, 63),
             (0, 7, 14, 21, 28), (14, 17, 21, 24, 28), (20, 22, 24, 26, 28),
             (0, 4, 8, 12, 16), (8, 10, 12, 14, 16), (11, 12, 13, 15, 16))
    p = []
    for c in ega:
        p.extend(c)
    for g in grey:
        p.extend((g, g, g))
    for ramp in ramps:
        for h in range(24):
            s = h % 4
            band = h // 4
            if band == 0:
                rgb = (s, 0, 4)
            elif band == 1:
                rgb = (4, 0, 4 - s)
            elif band == 2:
                rgb = (4, s, 0)
            elif band == 3:
                rgb = (4 - s, 4, 0)
            elif band == 4:
                rgb = (0, 4, s)
            else:
                rgb = (0, 4 - s, 4)
            p.extend(ramp[c] for c in rgb)
    p.extend([0] * (768 - len(p)))
    return p


def viewer_palette():
    """The DAC after mode 13h and the viewer's own palette load."""
    dac = default_palette()

    def set_dac(i, r, g, b):
        dac[3 * i:3 * i + 3] = [r & 63, g & 63, b & 63]

    for i in range(27):
        set_dac(i, 2 * i, 0, 0)
        set_dac(27 + i, 54, 2 * i, 0)
        set_dac(54 + i, 54, 54, 2 * i)
        set_dac(81 + i, 54, 54, 54)
    for i in (1, 2, 3):
        set_dac(i, 0, 0, 54)
    return dac


def png_palette(dac):
    """PLTE bytes: 6-bit components widened as (c << 2) | (c >> 4)."""
    return bytes((c << 2) | (c >> 4) for c in dac)


# ---- line drawing into a 320 x 200 buffer ----

def draw_line(buf, x1, x2, y1, y2, colour):
    colour &= 0xFF
    dx = x2 - x1
    dy = y2 - y1
    sx = (dx > 0) - (dx < 0)
    sy = (dy > 0) - (dy < 0)
    adx = abs(dx)
    ady = abs(dy)
    x, y, err = x1, y1, 0
    if adx >= ady:
        for _ in range(adx):
            err += ady
            if err >= adx:
                err -= adx
                y += sy
            buf[y * WIDTH + x] = colour
            x += sx
    else:
        for _ in range(ady + 1):
            err += adx
            if err >= ady:
                err -= ady
                x += sx
            buf[y * WIDTH + x] = colour
            y += sy


def draw_horiz_line(buf, x, y, length, colour):
    start = y * WIDTH + x
    buf[start:start + length] = bytes([colour & 0xFF]) * length


def draw_vert_line(buf, x, y, length, colour):
    offset = y * WIDTH + x
    for _ in range(length):
        buf[offset] = colour & 0xFF
        offset += WIDTH


# ---- the mesh ----

# A vertex at depth 0 has no projection; it is placed far off the screen.
OFF_SCREEN = -32768


def project(tx, ty, tz):
    if tz == 0:
        return OFF_SCREEN, OFF_SCREEN
    return w16(cdiv(w16(200 * tx), tz)), w16(cdiv(w16(-200 * ty), tz))


class Landscape:
    """The 40 x 40 mesh; vertex (i, j) lives at index i * 40 + j."""

    def __init__(self, heights, x0, yoffset, z0, mapx, mapy):
        self.map = heights
        self.mapx, self.mapy = mapx, mapy
        self.angle = 0
        self.pivotx = w16(x0 + MESH)
        self.pivotz = w16(z0 + MESH)
        self.yoffset = yoffset
        n = MESH * MESH
        self.x = [0] * n
        self.y = [0] * n
        self.z = [0] * n
        for i in range(MESH):
            column = heights[mapx + i]
            for j in range(MESH):
                v = i * MESH + j
                self.x[v] = w16(x0 + 2 * i)
                self.y[v] = w16(column[mapy + j] + yoffset)
                self.z[v] = w16(z0 + 2 * j)
        self.tx = list(self.x)
        self.ty = list(self.y)
        self.tz = list(self.z)
        self.vx = [0] * n
        self.vy = [0] * n
        # Rotate() rewrites tx and tz from the base set, so a run of calls
        # with nothing in between is worth only its last one; it is applied
        # when something next reads or shifts tx and tz.
        self._rotate_pending = False
        self._pending_shift = (0, 0, 0)
        self.project()

    def move(self, dx, dy):
        a = self.mapx + dx
        b = self.mapy + dy
        if not (a >= 0 and b >= 0 and a < SIDE - MESH and b < SIDE - MESH):
            return
        self._settle_translation()
        self.mapx, self.mapy = a, b
        for i in range(MESH):
            column = self.map[a + i]
            for j in range(MESH):
                self.ty[i * MESH + j] = w16(column[b + j] + self.yoffset)

    def translate(self, dx, dy, dz):
        self._settle_rotation()
        self.pivotx = w16(self.pivotx + dx)
        self.pivotz = w16(self.pivotz + dz)
        self.yoffset = w16(self.yoffset + dy)
        # Sums modulo 2**16 may be taken in any grouping, so the vertices
        # take the steps together when something next reads them.
        px, py, pz = self._pending_shift
        self._pending_shift = (px + dx, py + dy, pz + dz)

    def rotate(self):
        self._settle_translation()
        self._rotate_pending = True
        self._rotate_angle = self.angle

    def _settle_translation(self):
        dx, dy, dz = self._pending_shift
        if (dx, dy, dz) == (0, 0, 0):
            return
        self._pending_shift = (0, 0, 0)
        self.tx = [w16(v + dx) for v in self.tx]
        self.ty = [w16(v + dy) for v in self.ty]
        self.tz = [w16(v + dz) for v in self.tz]
        self.x = [w16(v + dx) for v in self.x]
        self.y = [w16(v + dy) for v in self.y]
        self.z = [w16(v + dz) for v in self.z]

    def _settle_rotation(self):
        if not self._rotate_pending:
            return
        self._rotate_pending = False
        c = vell_cos(self._rotate_angle)
        s = vell_sin(self._rotate_angle)
        px, pz = self.pivotx, self.pivotz
        for v in range(MESH * MESH):
            dx = w16(self.x[v] - px)
            dz = w16(self.z[v] - pz)
            self.tx[v] = w16(w16(w32(w32(dx * c) + w32(dz * s)) >> 16) + px)
            self.tz[v] = w16(w16(w32(w32(dz * c) - w32(dx * s)) >> 16) + pz)

    def project(self):
        self._settle_translation()
        self._settle_rotation()
        for v in range(MESH * MESH):
            self.vx[v], self.vy[v] = project(self.tx[v], self.ty[v], self.tz[v])

    def display_lines(self, buf):
        vx, vy = self.vx, self.vy

        def on_screen(v):
            return -160 < vx[v] < 159 and -100 < vy[v] < 99

        for i in range(1, MESH):
            column = self.map[self.mapx + i]
            for j in range(1, MESH):
                v = i * MESH + j
                if not on_screen(v):
                    continue
                colour = w16(3 * column[self.mapy + j])
                px, py = vx[v] + 160, vy[v] + 100
                q = v - 1
                if on_screen(q):
                    draw_line(buf, px, vx[q] + 160, py, vy[q] + 100, colour)
                r = v - MESH
                if on_screen(r):
                    draw_line(buf, px, vx[r] + 160, py, vy[r] + 100, colour)

    def draw_map(self, buf):
        for x in range(SIDE):
            column = self.map[x]
            for y in range(SIDE):
                buf[y * WIDTH + x] = (3 * column[y]) & 0xFF
        draw_horiz_line(buf, self.mapx, self.mapy, MESH, 0)
        draw_horiz_line(buf, self.mapx, self.mapy + MESH, MESH, 0)
        draw_vert_line(buf, self.mapx, self.mapy, MESH, 0)
        draw_vert_line(buf, self.mapx + MESH, self.mapy, MESH, 0)


# ---- keyboard routine ----

class Keyboard:
    def __init__(self, codes=SLOT_CODES):
        self.codes = codes
        self.flags = [0] * len(codes)
        self.extended = 0

    def receive(self, key):
        if self.extended:
            self.extended = 0
            return
        self.extended = 1 if key == 0xE0 else 0
        for i, code in enumerate(self.codes):
            if key == code:
                self.flags[i] = 1
            if key == code + 0x80:
                self.flags[i] = 0

    def down(self, slot):
        return self.flags[slot] if 0 <= slot < len(self.flags) else 0


# ---- key scripts ----

def parse_keyscript(text):
    """Returns (seed or None, {pass: [bytes in file order]})."""
    seed = None
    events = {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split('#', 1)[0].split()
        if not line:
            continue
        if line[0] == 'seed' and len(line) == 2:
            seed = int(line[1])
            continue
        if len(line) != 3:
            raise ValueError(f'line {number}: {raw!r}')
        p, kind, arg = int(line[0]), line[1], line[2]
        if kind == 'down':
            byte = KEY_CODES[arg.upper()]
        elif kind == 'up':
            byte = KEY_CODES[arg.upper()] + 0x80
        elif kind == 'byte':
            byte = int(arg, 16)
        else:
            raise ValueError(f'line {number}: {raw!r}')
        events.setdefault(p, []).append(byte)
    return seed, events


# ---- the frame rate line ----

KEY_LIST = (
    "OK, here's the keys:",
    "\tQ,A,O,P : move in scape",
    "\tW,S,K,L : move scape",
    "\tSPC     : rotate scape",
    "\tM       : map scape",
    "\tESC     : e scape",
)


def headless_ticks(passes):
    """The PC timer count after `passes` retraces of the 70 Hz virtual clock."""
    return passes * 1193182 // (70 * 65536)


def format_number(v):
    """The console stream's default format for a double."""
    if v == 0 or 1e-4 <= abs(v) < 1e7:
        text = f'{v:.6f}'
        return text.rstrip('0').rstrip('.') if '.' in text else text
    mantissa, exponent = f'{v:.6e}'.split('e')
    mantissa = mantissa.rstrip('0').rstrip('.')
    return f'{mantissa}e{exponent[0]}{int(exponent[1:]):02d}'


def fps_line(passes):
    """The last line of a headless run, or None where no tick elapsed (the
    rate's divisor is 0 and the text is the program's own choice)."""
    ticks = headless_ticks(passes)
    if ticks == 0:
        return None
    return 'FPS: ' + format_number(passes * 18.2 / ticks)


# ---- the viewer ----

class Run:
    """The outcome of a headless run: the frames video memory showed
    (frame p after pass p's copy), the buffer the last pass drew, the DAC."""

    def __init__(self, frames, last_drawn, palette, passes):
        self.frames = frames
        self.last_drawn = last_drawn
        self.palette = palette
        self.passes = passes


def run_headless(seed, events, frames, wanted=None):
    """Runs at most `frames` passes like `--headless --frames`.

    `events` maps a pass to its bytes. `wanted` limits the frames kept (and
    drawn) to a set of frame numbers; None keeps them all."""
    heights = rescale(generate_heights(seed))
    land = Landscape(heights, -40, -30, 35, 40, 40)
    video = bytes(SCREEN_BYTES)
    buf = bytearray(SCREEN_BYTES)
    palette = viewer_palette()
    keys = Keyboard()
    kept = {}
    running = True
    p = 0
    while running and p < frames:
        # Retrace, then the copy: video memory shows what pass p - 1 drew.
        if wanted is None or p in wanted:
            kept[p] = video
        buf = bytearray(SCREEN_BYTES)
        for byte in events.get(p, ()):
            keys.receive(byte)
        if p == frames - 1 and not keys.down(ESC_SLOT):
            keys.receive(0x01)
        last = p == frames - 1
        draw = last or wanted is None or (p + 1) in wanted
        for slot in range(len(SLOT_CODES)):
            if not keys.down(slot):
                continue
            if slot == 0:
                land.move(0, 1)
            elif slot == 1:
                land.move(0, -1)
            elif slot == 2:
                land.move(-1, 0)
            elif slot == 3:
                land.move(1, 0)
            elif slot == 4:
                land.angle = w16(land.angle + 5)
                land.rotate()
            elif slot == 5:
                land.translate(0, 0, 1)
            elif slot == 6:
                land.translate(0, 0, -1)
            elif slot == 7:
                land.translate(-1, 0, 0)
            elif slot == 8:
                land.translate(1, 0, 0)
            elif slot == ESC_SLOT:
                running = False
            elif slot == 10 and (draw or not running):
                land.draw_map(buf)
        if draw or not running:
            land.project()
            land.display_lines(buf)
        video = bytes(buf)
        p += 1
    return Run(kept, video, palette, p)
