#!/usr/bin/env bash
# pick_real.sh ICONS_DIR N_ICONS MIXED_DIR N_MIXED [HEAVY_DIR N_HEAVY]: copies
# real SVG files from Debian packages (installed when missing) into folders:
#   ICONS_DIR  N_ICONS icons of the Adwaita and Papirus icon themes;
#   MIXED_DIR  N_MIXED mixed files: half clip art (Openclipart: drawings,
#              maps, flags), up to a quarter Inkscape's examples and
#              tutorials (filters, text), the rest large icons;
#   HEAVY_DIR  N_HEAVY heavy drawings: the largest files of Openclipart and
#              Inkscape's examples (detailed maps and drawings, many paths).
# The choice is deterministic (ordered by a hash of the path), so the same
# package versions give the same files. The files are picked at bench time
# and never committed.
set -euo pipefail
icons=${1:?usage: pick_real.sh ICONS_DIR N_ICONS MIXED_DIR N_MIXED}
nicons=${2:?}
mixed=${3:?}
nmixed=${4:?}
heavy=${5:-}
nheavy=${6:-0}
pkgs="adwaita-icon-theme papirus-icon-theme openclipart-svg inkscape"
missing=$(for p in $pkgs; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done)
if [ -n "$missing" ]; then
    echo "installing $missing" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# pick ORDER DEST N FOLDERS...: N of the regular SVG files found under the
# folders that are SVG documents, the first by the hash of their path
# (ORDER "hash") or the largest (ORDER "size"); names keep the path.
pick() {
    /usr/bin/python3 - "$@" <<'PY'
import hashlib, os, shutil, sys
order, dest, n, roots = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
found = []
for root in roots:
    for d, _, names in os.walk(root):
        for name in names:
            f = os.path.join(d, name)
            if name.endswith(".svg") and os.path.isfile(f) and not os.path.islink(f):
                key = -os.path.getsize(f) if order == "size" else hashlib.md5(f.encode()).hexdigest()
                found.append((key, f))
# Only SVG documents: without the SVG namespace an XML file is no picture
# for a strict reader.
def is_svg(f):
    with open(f, "rb") as fh:
        head = fh.read(1 << 16)
    return b'xmlns="http://www.w3.org/2000/svg"' in head or b"xmlns='http://www.w3.org/2000/svg'" in head
found = [x for x in sorted(found) if is_svg(x[1])]
os.makedirs(dest, exist_ok=True)
for _, f in found[:n]:
    shutil.copy(f, os.path.join(dest, f.removeprefix("/usr/share/").replace("/", "_")))
PY
}

rm -rf "$icons" "$mixed"
pick hash "$icons" "$((nicons / 2))" /usr/share/icons/Adwaita
pick hash "$icons" "$((nicons - nicons / 2))" /usr/share/icons/Papirus
pick hash "$mixed" "$((nmixed / 2))" /usr/share/openclipart/svg
pick hash "$mixed" "$((nmixed / 4))" /usr/share/inkscape/examples /usr/share/inkscape/tutorials
# Large icons (application icons) make up the rest.
pick hash "$mixed" "$((nmixed - $(find "$mixed" -name '*.svg' | wc -l)))" /usr/share/icons/Papirus/64x64/apps \
    /usr/share/icons/Adwaita/scalable
echo "$(find "$icons" -name '*.svg' | wc -l) icons in $icons," \
    "$(find "$mixed" -name '*.svg' | wc -l) mixed files in $mixed" >&2
if [ -n "$heavy" ]; then
    rm -rf "$heavy"
    pick size "$heavy" "$nheavy" /usr/share/openclipart/svg /usr/share/inkscape/examples
    echo "$(find "$heavy" -name '*.svg' | wc -l) heavy drawings in $heavy" >&2
fi
