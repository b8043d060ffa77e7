# bash completion for rastrel-cli
_rastrel_cli() {
    local cur prev
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        -f|--fixed)
            COMPREPLY=($(compgen -W "width height longest" -- "$cur"))
            return ;;
        --antialias)
            COMPREPLY=($(compgen -W "exact full" -- "$cur"))
            return ;;
        --compression)
            COMPREPLY=($(compgen -W "fast default best" -- "$cur"))
            return ;;
        -o|--output)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --output-file|--stylesheet|--font-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --allow-files|--fonts-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -s|--size|--sizes|--box|--zoom|--dpi|--export-id|-b|--background|-j|--jobs|--limits|--color|--opacity|--language|--font-family|--serif-family|--sans-serif-family|--monospace-family|--cursive-family|--fantasy-family)
            return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "-s --size -f --fixed --sizes --box --zoom --dpi
            --export-id --crop --stylesheet -b --background --antialias --color --color-root-only --grayscale --invert --opacity
            --language --compression --optimize -o --output
            --output-file -r --recursive --allow-files --font-family --serif-family
            --sans-serif-family --monospace-family --cursive-family --fantasy-family
            --font-file --fonts-dir --list-fonts -j --jobs --limits --watch --json
            -q --quiet -h --help -V -v --version" -- "$cur"))
        return
    fi
    # Directories and SVG files (.svg, .svgz in any letter case).
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.@([sS][vV][gG]|[sS][vV][gG][zZ])' -- "$cur"))
}
complete -o filenames -o bashdefault -F _rastrel_cli rastrel-cli
