#!/bin/bash
# Fails when an include crosses the layers the wrong way:
#   raster <- platform <- text <- svg <- svgdoc <- app conversion <- app <- app/gui, cli
#                                                  app conversion <- capi
# (capi, the C library, also includes its own public header "rastrel/..."),
# when Qt is included anywhere but app/gui and tests/gui, and when a unit of
# the conversion (app_conversion, which the library links alone) or the
# library includes a unit of app_core.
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
# The units of app_conversion (app/CMakeLists.txt keeps the same list).
conversion_units=" conversion drawn_area graph_utils png_writer png_forms path_utils text_utils lang_utils mo_catalog "
for file in app/*.h app/*.cpp capi/*.cpp; do
    unit=$(basename "${file%.*}")
    case "$file" in
    capi/*) ;;
    *) [[ "$conversion_units" == *" $unit "* ]] || continue ;;
    esac
    while IFS= read -r inc; do
        [[ "$conversion_units" == *" $inc "* ]] && continue
        echo "layering: $file includes app/$inc.h, which is not part of the conversion"
        status=1
    done < <(sed -n 's/.*#include "app\/\([a-z_]*\)\.h".*/\1/p' "$file")
done
if grep -rln '#include <Q' raster platform text svg svgdoc app cli capi --include='*.h' --include='*.cpp' |
    grep -v '^app/gui/'; then
    echo "layering: Qt is included outside app/gui"
    status=1
fi
exit $status
