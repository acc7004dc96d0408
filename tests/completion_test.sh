#!/usr/bin/env bash
# The bash completion: options (as --help lists them), files after --estimate, folders after -C,
# job numbers after --cancel from the "jobs" of --status --json, and nothing for a value that
# is the user's own (--admin-prefix, --name, --location).
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -euo pipefail
completion=$(realpath "$1") program=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir office letters
: > letter.txt
: > list.txt
failed=0

# What completing the last word of the command line gives, one candidate a line, sorted.
complete_line() {
  local runner=$1
  shift
  COMP_WORDS=("$runner" "$@")
  COMP_CWORD=$(($# ))
  COMPREPLY=()
  _netprinter "$runner" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
  local what=$1 want=$2 got=$3
  if [ "$got" != "$want" ]; then
    printf 'FAILED: %s\n  want: %s\n  got:  %s\n' "$what" "$(tr '\n' ' ' <<<"$want")" \
      "$(tr '\n' ' ' <<<"$got")"
    failed=1
  fi
}

expect "every option" \
  "$(printf '%s\n' --admin-prefix= --all --cancel --clear-queue --directory= --estimate --force \
     --help --init --job-log= --json --location= --name= --no-announce --pacing= --panel \
     --status --version -C | sort)" \
  "$(complete_line "$program" -)"
expect "options beginning with --j" "$(printf '%s\n' --job-log= --json)" \
  "$(complete_line "$program" --j)"
expect "files after --estimate" "$(printf '%s\n' letter.txt letters)" \
  "$(complete_line "$program" --estimate le)"
expect "more files after the first" "$(printf '%s\n' list.txt)" \
  "$(complete_line "$program" --estimate letter.txt li)"
expect "no operand without --estimate" "" "$(complete_line "$program" le)"
expect "folders after -C" "$(printf '%s\n' office)" "$(complete_line "$program" -C o)"
expect "a file for --job-log=" "$(printf '%s\n' list.txt)" \
  "$(complete_line "$program" --job-log = li)"
expect "nothing for the prefix" "" "$(complete_line "$program" --admin-prefix "")"
expect "the kinds of pacing" "$(printf '%s\n' sleep spin)" \
  "$(complete_line "$program" --pacing = "")"
expect "the pacing that begins with sl" "sleep" "$(complete_line "$program" --pacing sl)"
expect "nothing for the printer's name, even a dash" "" "$(complete_line "$program" --name -)"
expect "nothing for its location" "" "$(complete_line "$program" --location = -)"
expect "no job numbers without a job table" "" "$(complete_line "$program" --cancel "")"

# A program whose --status --json has a job table, in the folder that -C names.
cat > fake <<FAKE
#!/usr/bin/env bash
if [ "\$1" = -C ] && [ "\$2" = office ] && [ "\$3" = --status ] && [ "\$4" = --json ]; then
  printf '%s\n' '{' '  "admissible": 5,' '  "jobs": [' '    {' '      "file": "a.txt",' \
    '      "number": 7' '    },' '    {' '      "number": 12,' '      "state": "waiting"' \
    '    }' '  ],' '  "queue": [],' '  "users": [' '    "number": 99' '  ]' '}'
  exit 0
fi
exit 1
FAKE
chmod +x fake
expect "job numbers of the folder" "$(printf '%s\n' 12 7)" \
  "$(complete_line ./fake -C office --cancel "")"
expect "job numbers that begin with 1" "12" "$(complete_line ./fake -C office --cancel 1)"
exit $failed
