# bash completion for plasmascape(6)

_plasmascape() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  case $prev in
    --seed | --frames)
      return ;;
    --scale)
      mapfile -t COMPREPLY < <(compgen -W "$(echo {1..16})" -- "$cur")
      return ;;
    --dump)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --keys | --record)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --screenshot | --export-heightmap | --gif)
      local ext=png
      [[ $prev == --gif ]] && ext=gif
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X "!*.$ext" -- "$cur")
      return ;;
  esac

  [[ $cur == -* || -z $cur ]] || return
  # Each option once: the program refuses one given twice.
  local options="--seed --headless --frames --keys --dump --screenshot --record --gif
                 --export-heightmap --scale --fullscreen --vsync --help --version"
  local left=() option word used
  for option in $options; do
    used=0
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
      [[ $word == "$option" ]] && used=1
    done
    ((used)) || left+=("$option")
  done
  mapfile -t COMPREPLY < <(compgen -W "${left[*]}" -- "$cur")
}
complete -F _plasmascape plasmascape
