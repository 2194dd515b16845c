# bash completion for schedule-check: its options, the editions after
# --edition (from the command's own edition table), files after --file and
# for a word that is no option, and the next few minutes after --from.

_schedule_check()
{
    local current="${COMP_WORDS[COMP_CWORD]}"
    local previous=""
    [ "$COMP_CWORD" -gt 0 ] && previous="${COMP_WORDS[COMP_CWORD-1]}"
    COMPREPLY=()
    case "$previous" in
        --edition)
            # The first column of the table, under its header line.
            local tool=${COMP_WORDS[0]/#\~/$HOME} editions
            editions=$("$tool" --editions 2>/dev/null | tail -n +2 | cut -f 1)
            mapfile -t COMPREPLY < <(compgen -W "$editions" -- "$current")
            return 0
            ;;
        --file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return 0
            ;;
        --from)
            # Now, as the time must be written: in quotes, as it holds a space.
            [ -z "$current" ] && COMPREPLY=("\"$(date '+%Y-%m-%d %H:%M')\"")
            return 0
            ;;
        --next)
            mapfile -t COMPREPLY < <(compgen -W "1 5 10 100 1000" -- "$current")
            return 0
            ;;
    esac
    if [[ "$current" != -* ]]; then
        # A schedule file, read as after --file.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return 0
    fi
    mapfile -t COMPREPLY < <(compgen -W "--edition --editions --file --from --next --json --help --version" -- "$current")
}
complete -F _schedule_check schedule-check
