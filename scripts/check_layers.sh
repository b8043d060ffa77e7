#!/bin/bash
# Fails when an include crosses the layers the wrong way:
#   raster <- platform <- text <- svg <- svgdoc <- app <- app/gui, cli, capi
# (capi, the C library, also includes its own public header "rastrel/...")
# and when Qt is included anywhere but app/gui and tests/gui.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

allowed_raster="raster"
allowed_platform="raster platform"
allowed_text="raster platform text"
allowed_svg="raster platform text svg"
allowed_svgdoc="raster platform text svg svgdoc"
allowed_app="raster platform text svg svgdoc app"
allowed_capi="raster platform text svg svgdoc app rastrel"

status=0
for layer in raster platform text svg svgdoc app capi; do
    var="allowed_$layer"
    allowed=" ${!var} "
    while IFS= read -r line; do
        file="${line%%:*}"
        case "$file" in app/gui/*) continue ;; esac
        inc=$(sed -n 's/.*#include "\([a-z_]*\)\/.*/\1/p' <<<"$line")
        [ -z "$inc" ] && continue
        if [[ "$allowed" != *" $inc "* ]]; then
            echo "layering: $line"
            status=1
        fi
    done < <(grep -rn '#include "[a-z_]*/' "$layer" --include='*.h' --include='*.cpp' 2>/dev/null)
done
if grep -rln '#include <Q' raster platform text svg svgdoc app cli capi --include='*.h' --include='*.cpp' |
    grep -v '^app/gui/'; then
    echo "layering: Qt is included outside app/gui"
    status=1
fi
exit $status
