# bash completion for orvalis. Commands and options come from the command's own --help, read
# when completing, so this file does not go stale when the command gains an option.

_orvalis_options()
{
    # Every -x and --long option of one command's help (the "Options:" block).
    "$1" "$2" --help 2>/dev/null | sed -n '/^Options:/,/^$/p' | grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' |
        sed 's/^[ ,]*//'
}

_orvalis_takes_value()
{
    # Whether the help shows a value after the option ("-o, --output OUT", "--map FILE.png").
    "$1" "$2" --help 2>/dev/null | sed -n '/^Options:/,/^$/p' |
        grep -qE -- "(^|[ ,])$3 [A-Za-z<]"
}

_orvalis()
{
    local cur prev words cword
    _init_completion -n = || return

    local program=${words[0]}
    if [[ $cword -eq 1 ]]; then
        local commands
        commands=$("$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}

    local projects='@(pts|pto)'
    local videos='@(mp4|MP4|mov|MOV|mkv|MKV|avi|AVI|wmv|WMV|asf|ASF|m4v|M4V|ts|TS|mts|MTS)'

    if [[ $prev == -* ]] && _orvalis_takes_value "$program" "$command" "$prev"; then
        case $prev in
        -l | --layout) COMPREPLY=($(compgen -W "mono side-by-side top-bottom left right" -- "$cur")) ;;
        -c | --codec) COMPREPLY=($(compgen -W "h264 wmv nv12" -- "$cur")) ;;
        -a | --audio) COMPREPLY=($(compgen -W "none 0 1 2 3" -- "$cur")) ;;
        --fault) COMPREPLY=($(compgen -W "mirror roll yaw" -- "$cur")) ;;
        -o | --output) _filedir "$videos" ;;
        -p | --preview | --map) _filedir png ;;
        *) ;;  # a number or a size: nothing to offer
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_orvalis_options "$program" "$command")" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Positional arguments: the first one after the command is the project where one is wanted.
    local i positional=0
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -* ]]; then
            [[ ${words[i]} != *=* ]] && _orvalis_takes_value "$program" "$command" "${words[i]}" && ((i++))
        else
            ((positional++))
        fi
    done
    case $command in
    stitch) if [[ $positional -eq 0 ]]; then _filedir "$projects"; else _filedir "$videos"; fi ;;
    info) if [[ $positional -eq 0 ]]; then _filedir "$projects"; else _filedir "$videos"; fi ;;
    sync) _filedir "$videos" ;;
    demo) _filedir -d ;;
    *) _filedir ;;
    esac
}
complete -F _orvalis orvalis
