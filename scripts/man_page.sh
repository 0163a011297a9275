#!/usr/bin/env bash
# Makes a manual page with help2man from a program's --help and --version and
# a hand-kept include file, and writes it plain and compressed (PAGE.gz).
#   scripts/man_page.sh NAME PROGRAM SECTION INCLUDE PAGE [VERSION]
# NAME is the name the program is installed under: it is started under that
# name, so that its help names itself so. VERSION is for a program without
# --version. The date on the page is the latest entry's of data/changelog
# (unless SOURCE_DATE_EPOCH is set), so that a build makes the same bytes.
# HELP2MAN names the help2man to run (default: the one on the PATH).
set -euo pipefail
if (($# < 5 || $# > 6)); then
  echo "usage: man_page.sh NAME PROGRAM SECTION INCLUDE PAGE [VERSION]" >&2
  exit 2
fi
name="$1" program="$2" section="$3" include="$4" page="$5" version="${6:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  stamp="$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$root/data/changelog" | head -n 1)"
  SOURCE_DATE_EPOCH="$(date -d "$stamp" +%s)"
  export SOURCE_DATE_EPOCH
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# help2man runs NAME --help; this stand-in starts the program under NAME and
# puts its help into the form help2man reads: "Usage:" lines (continuation
# lines of options joined, further forms as "or:"), two spaces between the
# columns of a table row whose first column fills its width, and each example
# command a paragraph of its own; a short "Exit code:" paragraph gives way to
# the include file's EXIT STATUS.
cat >"$work/$name" <<EOF
#!/usr/bin/env bash
set -o pipefail
if [[ "\$1" != --help ]]; then exec -a "$name" "$program" "\$@"; fi
(exec -a "$name" "$program" "\$@") | perl -0pe '
  s/^usage: /Usage: /m;
  1 while s/^(Usage: .*)\n {8,}(\[.*)\$/\$1 \$2/m;
  s/^(Usage: .*)\n {2,}(\Q$name\E )/\$1\n   or: \$2/m;
  s/^(Usage: .*?); (\Q$name\E --help) tells more\$/\$1\n   or: \$2/m;
  s/^(  \S.{17}\S) (?=\S)/\$1  /mg;
  1 while s/^(  \Q$name\E .*)\n(?=  \Q$name\E )/\$1\n\n/m;
  s/^Exit code: .*?\n(?=\n|\z)//ms;
'
EOF
chmod +x "$work/$name"

options=(--no-info --section="$section" --include="$include" --output="$work/page")
if [[ -n "$version" ]]; then
  options+=(--version-string="$version")
fi
"${HELP2MAN:-help2man}" "${options[@]}" "$work/$name"
mv "$work/page" "$page"
gzip -9n -c "$page" >"$page.gz.tmp"
mv "$page.gz.tmp" "$page.gz"
