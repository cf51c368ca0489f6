#!/usr/bin/env bash
# The completion scripts of the built program, loaded into real shells.
set -euo pipefail

bin="${TIDELOOM_BIN:?TIDELOOM_BIN must name the built tideloom}"
failures=0

check() {  # name, want, got
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  want: %q\n  got:  %q\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$1"
  fi
}

# Completes the last word of a command line in a fresh bash through the function that
# `complete -p` names for tideloom, one candidate per line, sorted.
bash_complete() {
  bash --norc --noprofile -c '
    bin=$1; shift
    source <("$bin" completion bash) || exit 2
    registered=$(complete -p tideloom) || exit 3
    fn=${registered#*-F }; fn=${fn%% *}
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$fn" tideloom "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort
  ' _ "$bin" "$@"
}

lines() { printf '%s\n' "$@" | sort; }

check "bash: wh" "whoami" "$(bash_complete tideloom wh)"
check "bash: all commands" \
  "$(lines completion help jobs login me pause profile resume rewards run start status whoami)" \
  "$(bash_complete tideloom '' | grep -v '^-')"
check "bash: root flags" "$(lines --config --help --version)" "$(bash_complete tideloom --)"
check "bash: login flags" "$(lines --config --help --name --server --token --token-file)" "$(bash_complete tideloom login --)"
check "bash: start flag" "--interval" "$(bash_complete tideloom start --i)"
check "bash: alias flags" "$(lines --config --help --json -h)" "$(bash_complete tideloom me -)"
check "bash: flag value" "" "$(bash_complete tideloom login --token '')"
check "bash: after a flag without value" "$(lines --interval)" "$(bash_complete tideloom start --help --i)"
check "bash: joined flag value" "" "$(bash_complete tideloom login --server = '')"
check "bash: help topics" "jobs" "$(bash_complete tideloom help j)"
check "bash: shells" "zsh" "$(bash_complete tideloom completion z)"
check "bash: after a command" "" "$(bash_complete tideloom jobs wh)"
# File flags complete file names, at the root and in a command.
files=$(mktemp -d)
touch "$files/node.json" "$files/node token.txt"
check "bash: --config file" "$files/node.json" "$(bash_complete tideloom --config "$files/node.")"
check "bash: --token-file with a blank" "$files/node token.txt" "$(bash_complete tideloom login --token-file "$files/node ")"
check "bash: command after --config FILE" "status" "$(bash_complete tideloom --config "$files/node.json" stat)"
# --flag=value: bash splits the word at "=" (COMP_WORDBREAKS), so the flag is two words back.
check "bash: --config=FILE" "$files/node.json" "$(bash_complete tideloom --config = "$files/node.")"
check "bash: --token-file=FILE" "$files/node token.txt" "$(bash_complete tideloom login --token-file = "$files/node ")"
check "bash: --log-format values" "$(lines json text)" "$(bash_complete tideloom run --log-format '')"
check "bash: --log-format=" "$(lines json text)" "$(bash_complete tideloom run --log-format =)"
check "bash: --log-format=j" "json" "$(bash_complete tideloom run --log-format = j)"
check "bash: --metrics=" "" "$(bash_complete tideloom run --metrics = '')"

# zsh: the script registers itself with the completion system; its function offers the
# candidates that zsh's compadd then filters by prefix (recorded here by a stand-in).
zsh_offers() {
  zsh -f -c '
    bin=$1; shift
    autoload -U compinit && compinit -u -D
    source <("$bin" completion zsh) || exit 2
    [[ ${_comps[tideloom]} == _tideloom ]] || { print -u2 "not registered: ${_comps[tideloom]}"; exit 3; }
    typeset -ga offered
    compadd() { local i=${@[(i)--]}; offered+=("${@[i+1,-1]}"); }
    words=("$@"); CURRENT=$#; PREFIX=${words[CURRENT]}; IPREFIX=""
    _tideloom
    print -l -- ${(M)offered:#${PREFIX}*} | sort
  ' _ "$bin" "$@"
}

if command -v zsh >/dev/null; then
  check "zsh: wh" "whoami" "$(zsh_offers tideloom wh)"
  check "zsh: login flags" "$(lines --config --help --name --server --token --token-file)" "$(zsh_offers tideloom login --)"
  check "zsh: flag value" "" "$(zsh_offers tideloom start --interval '')"
  check "zsh: help topics" "$(lines profile)" "$(zsh_offers tideloom help pro)"
  check "zsh: --log-format values" "$(lines json text)" "$(zsh_offers tideloom run --log-format '')"
  check "zsh: --log-format=j" "json" "$(zsh_offers tideloom run --log-format=j)"
  check "zsh: --metrics=" "" "$(zsh_offers tideloom run --metrics=)"

  # File names after --config= and --token-file=, in a real zsh in a terminal: completion widgets
  # and _files only run there.
  if command -v tmux >/dev/null; then
    socket=tideloom-completion-$$
    zsh_line() {  # TEXT EXPECTED: the command line after TEXT and a Tab, in a zsh with the script loaded
      # A server per call (each runs in a subshell of its own): a client that comes while the last
      # server is still exiting fails with "server exited unexpectedly".
      local socket="$socket-$BASHPID"
      tmux -L "$socket" -f /dev/null new-session -d -s main -x 150 -y 10 \
        "cd '$files' && PS1='%% ' zsh -f -i" 2>/dev/null
      tmux -L "$socket" send-keys -t main \
        "autoload -U compinit && compinit -u -D && source <('$bin' completion zsh) && clear && print loaded" Enter
      local deadline=$((SECONDS + 20)) screen=""
      until grep -qx loaded <<<"$screen" || ((SECONDS >= deadline)); do
        sleep 0.1
        screen=$(tmux -L "$socket" capture-pane -p -t main)
      done
      tmux -L "$socket" send-keys -t main "$1" Tab
      local line=""
      deadline=$((SECONDS + 20))
      until [[ $line == *"$2"* ]] || ((SECONDS >= deadline)); do
        sleep 0.1
        line=$(tmux -L "$socket" capture-pane -p -t main | grep -m1 '^% ' || true)
      done
      tmux -L "$socket" kill-server 2>/dev/null || true
      printf '%s' "$line"
    }
    check "zsh: --config=FILE" "% tideloom status --config=node.json" \
      "$(zsh_line 'tideloom status --config=node.' 'node.json' | sed 's/ *$//')"
    check "zsh: --token-file=FILE" "% tideloom login --token-file=node\\ token.txt" \
      "$(zsh_line 'tideloom login --token-file=node\ t' 'token.txt' | sed 's/ *$//')"
  else
    echo "skip zsh file names: tmux is not installed"
  fi
else
  echo "skip zsh: not installed"
fi

if command -v fish >/dev/null; then
  fish_complete() { fish --no-config -c "\"$bin\" completion fish | source; complete -C '$1'" | cut -f1 | sort; }
  check "fish: wh" "whoami" "$(fish_complete 'tideloom wh')"
  check "fish: login flags" "$(lines --config --name --server --token --token-file)" "$(fish_complete 'tideloom login --' | grep -v -- --help)"
  check "fish: --config file" "$files/node.json" "$(fish_complete "tideloom status --config $files/node.")"
  check "fish: shells" "fish" "$(fish_complete 'tideloom completion f')"
  check "fish: command after --config FILE" "$(lines start status)" "$(fish_complete "tideloom --config $files/node.json st")"
  check "fish: --log-format values" "$(lines json text)" "$(fish_complete 'tideloom run --log-format ')"
  # Flags whose value is not a file offer no file names (the working directory holds some).
  for line in 'tideloom run --metrics ' 'tideloom run --interval ' 'tideloom start --interval ' \
    'tideloom login --token ' 'tideloom login --server ' 'tideloom login --name '; do
    check "fish: nothing after '$line'" "" "$(cd "$files" && fish_complete "$line")"
  done
else
  echo "skip fish: not installed"
fi

rm -rf "$files"
if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
