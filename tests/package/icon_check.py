"""Checks korvel's exported icons as a desktop shows them: each PNG is
SIZE x SIZE, and laid on a white and on a black panel most of it stands
out from the panel, and the drawing on it stands out from its ground.  A
drawing in one colour on a transparent ground fails on the panel of that
colour.
    icon_check.py ICON_DIR SIZE...      (ICON_DIR/SIZExSIZE/korvel.png)
"""
import sys

from PIL import Image


def luminance(rgb):
    r, g, b = (c / 255 for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def on(panel, icon):
    ground = Image.new("RGBA", icon.size, panel + (255,))
    ground.alpha_composite(icon)
    return ground.convert("RGB")


def check(path, size):
    icon = Image.open(path)
    problems = []
    if icon.size != (size, size):
        return [f"{path} is {icon.size[0]}x{icon.size[1]}, not {size}x{size}"]
    icon = icon.convert("RGBA")
    opaque = [p[:3] for p in icon.getdata() if p[3] == 255]
    if len(opaque) < 0.75 * size * size:
        problems.append(f"{path}: only {len(opaque)} of {size * size} pixels are opaque")
    for name, panel in (("white", (255, 255, 255)), ("black", (0, 0, 0))):
        shown = list(on(panel, icon).getdata())
        apart = sum(abs(luminance(p) - luminance(panel)) > 0.25 for p in shown)
        if apart < 0.6 * size * size:
            problems.append(f"{path}: on {name} only {apart} of {size * size} pixels stand out")
    # The drawing against the tile: the ground's usual brightness and the
    # brightest pixels should lie far apart.
    levels = sorted(luminance(p) for p in opaque)
    if levels and levels[-1] - levels[len(levels) // 2] < 0.4:
        problems.append(f"{path}: the drawing hardly stands out from its ground")
    return problems


def main():
    folder, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    problems = []
    for size in sizes:
        problems += check(f"{folder}/{size}x{size}/korvel.png", size)
    for p in problems:
        print("icon_check:", p, file=sys.stderr)
    if problems:
        return 1
    print("icon_check: ok,", ", ".join(f"{s}x{s}" for s in sizes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
