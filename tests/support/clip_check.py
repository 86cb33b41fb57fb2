"""A GIF clip held to the frames it was made from, decoded by Pillow.

    python3 clip_check.py CLIP FRAMES_DIR
    python3 clip_check.py --last CLIP FRAME.png
    python3 clip_check.py --find CLIP FRAMES_DIR
    python3 clip_check.py --scale N CLIP FRAMES_DIR

Clip frame k, as a decoder composes it, must be frame-(2k).png of
FRAMES_DIR (a --dump folder, 320 x 200 indexed) shown at 640 x 480: clip
pixel (c, r) is frame pixel (c // 2, r * 200 // 480). Where Pillow keeps a
composed frame indexed (no local colour table so far), the indices and the
palette must be the same; otherwise the colours. Prints one line per
problem; exit status 0 when there is none, 1 otherwise (Pillow missing
too: scripts/install-deps test installs it). With --last, only the clip's last frame
is held to the frame file, for a clip whose frames were not dumped. With
--find, the clip is of some passes of the dumped flight (the window's F9):
the dumped frame its last frame shows tells which, and every clip frame is
held to the frames of those passes. With --scale, the clip (GIF or WebP)
is N x (320 x 240) and held colour for colour, each composed frame to the
frames shown while it is.
"""

import os
import sys

try:
    from PIL import GifImagePlugin, Image
except ImportError:
    Image = None

WIDTH, HEIGHT = 640, 480
FRAME_W, FRAME_H = 320, 200


def have_pillow():
    return Image is not None


def open_clip(path):
    """The clip, its frames kept indexed while the palette stays global."""
    GifImagePlugin.LOADING_STRATEGY = (
        GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY)
    return Image.open(path)


def expand(indices, scale=2):
    """A 320 x 200 frame's indices at scale x (320 x 240): clip pixel (c, r)
    is frame pixel (c // scale, r * 200 // (240 * scale))."""
    width, height = 320 * scale, 240 * scale
    rows = []
    for y in range(FRAME_H):
        row = indices[y * FRAME_W:(y + 1) * FRAME_W]
        wide = bytearray(width)
        for i in range(scale):
            wide[i::scale] = row
        rows.append(bytes(wide))
    return b''.join(rows[r * FRAME_H // height] for r in range(height))


def frame_rgb(png_path, scale):
    """A frame file's colours at scale x (320 x 240), as RGB bytes."""
    with Image.open(png_path) as frame:
        big = Image.frombytes('P', (320 * scale, 240 * scale), expand(frame.tobytes(), scale))
        big.putpalette(frame.getpalette()[:768])
    return big.convert('RGB').tobytes()


def compare_colours(clip_path, frames_dir, scale=2, first_pass=0):
    """A GIF or WebP clip's composed frames, colour for colour, against the
    frames that show while each is shown: clip frame k, frame-(first_pass +
    2k).png, shows from round(2k * 100 / 70) cs. (A WebP encoder stores a
    frame the same as the one before as a longer showing of that one.)
    The problems as lines, and the number of frames k the clip shows."""
    problems = []
    with Image.open(clip_path) as clip:
        if clip.size != (320 * scale, 240 * scale):
            return [f'clip is {clip.size}, not scale {scale}'], 0
        if clip.info.get('loop') != 0:
            problems.append('clip does not loop forever')
        k, at_ms = 0, 0
        for n in range(clip.n_frames):
            clip.seek(n)
            clip.load()  # Pillow's WebP reader sets the duration as it loads
            rgb = clip.convert('RGB').tobytes()
            end_ms = at_ms + clip.info['duration']
            if 10 * ((40 * k + 7) // 14) != at_ms:
                problems.append(f'clip frame {n} starts at {at_ms} ms, not at a frame\'s start')
            while 10 * ((40 * k + 7) // 14) < end_ms:
                name = f'frame-{first_pass + 2 * k:05d}.png'
                if not os.path.exists(os.path.join(frames_dir, name)):
                    problems.append(f'clip frame {n}: no {name}')
                elif rgb != frame_rgb(os.path.join(frames_dir, name), scale):
                    problems.append(f'clip frame {n}: colours differ from {name}')
                k += 1
            at_ms = end_ms
        return problems, k


def expanded_frame(png_path):
    """(indices, palette, RGB bytes) of a frame file shown at 640 x 480."""
    with Image.open(png_path) as frame:
        if frame.mode != 'P' or frame.size != (FRAME_W, FRAME_H):
            raise ValueError(f'{png_path}: not a 320 x 200 indexed frame')
        indices = expand(frame.tobytes())
        palette = frame.getpalette()[:768]
    big = Image.frombytes('P', (WIDTH, HEIGHT), indices)
    big.putpalette(palette)
    return indices, palette, big.convert('RGB').tobytes()


def compare(clip_path, frames_dir):
    """Problems found, as lines; the number of clip frames."""
    with open_clip(clip_path) as clip:
        return compare_frames(clip, frames_dir)


def compare_frames(clip, frames_dir):
    problems = []
    if clip.size != (WIDTH, HEIGHT):
        problems.append(f'clip is {clip.size}, not {WIDTH} x {HEIGHT}')
        return problems, 0
    count = clip.n_frames
    for k in range(count):
        name = os.path.join(frames_dir, f'frame-{2 * k:05d}.png')
        if not os.path.exists(name):
            problems.append(f'clip frame {k}: no {os.path.basename(name)}')
            continue
        indices, palette, rgb = expanded_frame(name)
        clip.seek(k)
        clip.load()
        if clip.mode == 'P':
            if clip.tobytes() != indices:
                problems.append(f'clip frame {k}: indices differ from frame-{2 * k:05d}')
            if clip.getpalette()[:768] != palette:
                problems.append(f'clip frame {k}: palette differs from frame-{2 * k:05d}')
        elif clip.convert('RGB').tobytes() != rgb:
            problems.append(f'clip frame {k}: colours differ from frame-{2 * k:05d}')
    return problems, count


def compare_last(clip_path, png_path):
    """Problems found in the clip's last frame, as lines; the number of clip frames."""
    _, _, rgb = expanded_frame(png_path)
    with open_clip(clip_path) as clip:
        problems = []
        if clip.size != (WIDTH, HEIGHT):
            problems.append(f'clip is {clip.size}, not {WIDTH} x {HEIGHT}')
        if clip.info.get('loop') != 0:
            problems.append('clip does not loop forever')
        count = clip.n_frames
        clip.seek(count - 1)
        if clip.convert('RGB').tobytes() != rgb:
            problems.append(f'last clip frame: colours differ from {os.path.basename(png_path)}')
        return problems, count


def compare_found(clip_path, frames_dir):
    """A clip of passes first..last of the dumped flight, found by its last
    frame among the dumped ones, held to them: problems, clip frames."""
    with Image.open(clip_path) as clip:
        scale = clip.size[0] // 320
        clip.seek(clip.n_frames - 1)
        clip.load()
        last_rgb = clip.convert('RGB').tobytes()
        clip.seek(0)
        total_ms = 0
        for n in range(clip.n_frames):
            clip.seek(n)
            clip.load()
            total_ms += clip.info['duration']
    # Clip frames k = 0, 1, ... start at round(2k * 100 / 70) cs.
    frames = 0
    while 10 * ((40 * frames + 7) // 14) < total_ms:
        frames += 1
    names = sorted(n for n in os.listdir(frames_dir) if n.startswith('frame-'))
    found = [n for n in names if frame_rgb(os.path.join(frames_dir, n), scale) == last_rgb]
    if not found:
        return ['no dumped frame is the clip\'s last'], 0
    last_pass = int(found[-1][6:-4])
    first_pass = last_pass - 2 * (frames - 1)
    if first_pass < 0:
        return [f'the clip\'s {frames} frames would begin before pass 0'], 0
    problems, count = compare_colours(clip_path, frames_dir, scale, first_pass)
    return problems, count


def main(argv):
    last = len(argv) == 4 and argv[1] == '--last'
    find = len(argv) == 4 and argv[1] == '--find'
    scale = int(argv[2]) if len(argv) == 5 and argv[1] == '--scale' else None
    if last or find:
        argv = argv[1:]
    if scale is not None:
        argv = argv[2:]
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    if not have_pillow():
        print('plasmascape: Pillow (python3-pil) is missing; run scripts/install-deps test', file=sys.stderr)
        return 1
    if scale is not None:
        problems, count = compare_colours(argv[1], argv[2], scale)
    else:
        check = compare_last if last else compare_found if find else compare
        problems, count = check(argv[1], argv[2])
    for p in problems:
        print(p)
    print(f'{count} clip frames, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
