#!/usr/bin/python3
"""Our PCX decoder beside Pillow's (and libavcodec's) on the decoder set.

    bench/pcx_pillow.py [BUILD] [SET]     (defaults: build, BUILD/decoder-set)

Runs BUILD/bin/decoder_bench on the PCX files of the set (which checks them
against libavcodec and writes our pictures), checks that Pillow gives the same
pixels and palette, times Pillow's decode of the same files in this process
(the fastest of many rounds, on the thread's own processor time; opening, which
reads the header, is left out) and prints the
ratios. The goal is 2x Pillow or more on every file. Debian: python3-pil.
"""
import io
import os
import re
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    sys.exit("pcx_pillow: Pillow is needed (apt-get install python3-pil)")


def pillow_seconds(data, rounds=30, batch=16):
    """Pillow's decode alone: the pictures are opened (the header read) untimed."""
    best = None
    for _ in range(rounds):
        opened = [Image.open(io.BytesIO(data)) for _ in range(batch)]
        start = time.thread_time()
        for picture in opened:
            picture.load()
        spent = (time.thread_time() - start) / batch
        best = spent if best is None else min(best, spent)
    return best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "decoder-set")
    bench = os.path.join(build, "bin", "decoder_bench")
    if not os.path.isdir(folder):
        sys.exit(f"pcx_pillow: no set folder {folder} (make it with bench/decoder-set)")
    with tempfile.TemporaryDirectory() as dump:
        run = subprocess.run([bench, "--set", folder, "--dump", dump, "--benchmark_filter=^pcx/"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"pcx_pillow: decoder_bench failed:\n{run.stdout}{run.stderr}")
        ours = {}
        for line in run.stdout.splitlines():
            m = re.match(r"^(\S+\.pcx)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)x", line)
            if m:
                ours[m.group(1)] = (float(m.group(2)) * 1e-6, float(m.group(3)) * 1e-6)
        print(f"{'file':28} {'ours us':>10} {'Pillow us':>10} {'ratio':>7} {'lavc ratio':>11}")
        met = True
        for name in sorted(ours):
            data = open(os.path.join(folder, name), "rb").read()
            picture = Image.open(io.BytesIO(data))
            picture.load()
            raw = open(os.path.join(dump, name + ".raw"), "rb").read()
            pixels, palette = raw[:64000], raw[64000:]
            w, h = min(picture.width, 320), min(picture.height, 200)
            theirs = picture.tobytes()
            for y in range(h):
                row = theirs[y * picture.width:y * picture.width + w]
                if row != pixels[y * 320:y * 320 + w]:
                    sys.exit(f"pcx_pillow: {name}: row {y} differs from Pillow's")
            trailer = data[1] == 5 and len(data) > 769 and data[-769] == 12
            if trailer and bytes(v >> 2 for v in picture.getpalette()[:768]) != palette:
                sys.exit(f"pcx_pillow: {name}: the palette differs from Pillow's")
            mine, lavc = ours[name]
            pillow = pillow_seconds(data)
            ratio = pillow / mine
            met = met and ratio >= 2
            note = "" if ratio >= 2 else "  (goal 2x not met)"
            print(f"{name:28} {mine * 1e6:10.1f} {pillow * 1e6:10.1f} {ratio:6.2f}x {lavc / mine:10.2f}x{note}")
        print("Same pixels and palette as Pillow on every file; "
              + ("every file at least 2x Pillow." if met else "goal not met on every file."))


if __name__ == "__main__":
    main()
