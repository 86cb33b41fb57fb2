"""The exe's and the installer's icon: the hicolor PNGs, each size as it
was drawn (none scaled again), in one .ico with 32-bit RGBA entries.

    python3 make-ico.py OUT.ico PNG...

Needs Pillow (Debian's python3-pil). The same PNGs give the same bytes.
"""

import sys

from PIL import Image


def main(argv):
    if len(argv) < 3:
        print('plasmascape: usage: make-ico.py OUT.ico PNG...', file=sys.stderr)
        return 2
    # Each entry a 32-bit RGBA PNG, the kind every Windows icon reader
    # since Vista takes (the palette PNGs among the icons are converted).
    images = sorted((Image.open(p).convert('RGBA') for p in argv[2:]),
                    key=lambda im: im.size[0], reverse=True)
    sizes = [im.size for im in images]
    if any(w != h or w > 256 for w, h in sizes):
        print(f'plasmascape: icons must be squares of at most 256 pixels, not {sizes}; '
              'draw them again with scripts/make-icons', file=sys.stderr)
        return 1
    images[0].save(argv[1], format='ICO', sizes=sizes, append_images=images[1:])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
