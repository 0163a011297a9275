#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks it as a
# distribution would: lintian (no errors, no warnings), the menu entries
# (desktop-file-validate), the AppStream metadata (appstreamcli validate),
# the manual pages (they render without a warning, and man finds them), the
# copyright file (machine-readable, the fonts' provenance), the changelog,
# the icons, and the files in place when the package is unpacked into a
# scratch root, where the programs run.
#   scripts/package_check.sh BUILD_DIR [CPACK]
# Exit code 0 when all is well, 1 on a finding, 77 (skipped) when a tool is
# missing (scripts/setup.sh installs them with the test packages).
set -euo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: package_check.sh BUILD_DIR [CPACK]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
cpack="${2:-cpack}"
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3  # Debian's, with python3-debian

for tool in "$cpack" dpkg-deb lintian desktop-file-validate appstreamcli man readelf "$python"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package check skipped: no $tool (scripts/setup.sh installs it)"
    exit 77
  fi
done
if ! "$python" -c 'import debian.copyright, debian.changelog' 2>/dev/null; then
  echo "package check skipped: no python3-debian (scripts/setup.sh installs it)"
  exit 77
fi
if [[ ! -f "$build/data/man/torvane.6" || ! -f "$build/data/icons/48x48/torvane.png" ]]; then
  echo "package check skipped: the build made no manual pages or no PNG icons (no help2man or rsvg-convert)"
  exit 77
fi

status=0
fail() {
  echo "package check: $*" >&2
  status=1
}

work="$build/tests/package_check"
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$build" && "$cpack" -G DEB -B "$work") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "package check: cpack failed" >&2
  exit 1
fi
debs=("$work"/pcdemos_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f "${debs[0]}" ]]; then
  echo "package check: cpack made no single pcdemos_*.deb in $work" >&2
  exit 1
fi
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# lintian: errors and warnings fail; overrides, if any, live in the package
# with a comment each
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
  fail "lintian reports errors or warnings"
fi

unpacked="$work/root"
dpkg -x "$deb" "$unpacked"
usr="$unpacked/usr"

expected=(
  bin/torvane bin/vesk bin/pcdemos-capture
  share/man/man6/torvane.6.gz share/man/man6/vesk.6.gz share/man/man1/pcdemos-capture.1.gz
  share/doc/pcdemos/copyright share/doc/pcdemos/changelog.gz
  share/doc/pcdemos/README.md share/doc/pcdemos/ROM_DATA.md
  share/applications/torvane.desktop share/applications/vesk.desktop
  share/metainfo/org.example.pcdemos.torvane.metainfo.xml share/metainfo/org.example.pcdemos.vesk.metainfo.xml
  share/icons/hicolor/scalable/apps/torvane.svg share/icons/hicolor/scalable/apps/vesk.svg
  share/icons/hicolor/48x48/apps/torvane.png share/icons/hicolor/48x48/apps/vesk.png
)
for file in "${expected[@]}"; do
  [[ -f "$usr/$file" ]] || fail "not in the package: /usr/$file"
done
programs="$(cd "$usr/bin" && ls | tr '\n' ' ')"
[[ "$programs" == "pcdemos-capture torvane vesk " ]] || fail "/usr/bin holds '$programs', not the three programs"

# the programs: stripped, and they run from where the package put them
for program in torvane vesk pcdemos-capture; do
  binary="$usr/bin/$program"
  [[ -x "$binary" ]] || continue
  if readelf -S --wide "$binary" | grep -q '\.symtab'; then
    fail "/usr/bin/$program is not stripped"
  fi
done
for demo in torvane vesk; do
  said="$("$usr/bin/$demo" --version 2>&1)" || fail "$demo --version failed: $said"
  [[ "$said" == "$demo $version" ]] || fail "$demo --version says '$said', the package is $version"
done
if help="$("$usr/bin/pcdemos-capture" --help 2>&1)"; then
  grep -q '^usage: pcdemos-capture torvane|vesk ' <<<"$help" || fail "pcdemos-capture --help does not name itself"
else
  fail "pcdemos-capture --help failed"
fi
if "$usr/bin/pcdemos-capture" torvane --frames 3 --text "$work/torvane.txt" >"$work/capture.log" 2>&1; then
  [[ -s "$work/torvane.txt" ]] || fail "pcdemos-capture wrote no text screen"
else
  fail "pcdemos-capture torvane --frames 3 failed: $(cat "$work/capture.log")"
fi

# menu entries and AppStream metadata
for entry in "$usr"/share/applications/*.desktop; do
  if ! said="$(desktop-file-validate "$entry" 2>&1)" || [[ -n "$said" ]]; then
    fail "desktop-file-validate $(basename "$entry"): $said"
  fi
done
for metainfo in "$usr"/share/metainfo/*.metainfo.xml; do
  if ! said="$(appstreamcli validate --no-net --explain "$metainfo" 2>&1)"; then
    fail "appstreamcli validate $(basename "$metainfo"):"$'\n'"$said"
  fi
done

# manual pages: man finds each in the unpacked tree and renders it without a
# warning, with the sections the include files add
for page in torvane:6 vesk:6 pcdemos-capture:1; do
  name="${page%:*}" section="${page#*:}"
  found="$(MANPATH="$usr/share/man" man -w "$section" "$name" 2>&1)" || true
  [[ "$found" == "$usr/share/man/man$section/$name.$section.gz" ]] || fail "man -w $section $name finds '$found'"
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 MANPATH="$usr/share/man" man --warnings -E UTF-8 "$section" "$name" \
       >"$work/$name.txt" 2>"$work/$name.warnings"; then
    fail "man $section $name failed: $(cat "$work/$name.warnings")"
  elif [[ -s "$work/$name.warnings" ]]; then
    fail "man $section $name warns: $(cat "$work/$name.warnings")"
  fi
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES "SEE ALSO"; do
    grep -q "^$heading\$" "$work/$name.txt" || fail "the manual page of $name has no $heading"
  done
  grep -Eq "^       $name +- " "$work/$name.txt" || fail "the manual page of $name has no NAME line for $name"
  grep -q "^       $name " "$work/$name.txt" || fail "the synopsis of $name does not name $name"
done
grep -q '^EXAMPLES$' "$work/torvane.txt" || fail "the manual page of torvane has no EXAMPLES"
grep -q '^ *pcdemos-capture vesk --frames 2000 --bench$' "$work/pcdemos-capture.txt" ||
  fail "the manual page of pcdemos-capture lacks its help's examples"

# copyright, changelog, metadata versions and icons
"$python" - "$usr" "$version" "$root_dir" <<'EOF' || status=1
import gzip, struct, sys, xml.etree.ElementTree as ET
import debian.changelog, debian.copyright

usr, version, source = sys.argv[1], sys.argv[2], sys.argv[3]
doc = f"{usr}/share/doc/pcdemos"
findings = []

# the copyright file in the machine-readable format, the fonts' provenance
with open(f"{doc}/copyright", encoding="utf-8") as f:
    copyright = debian.copyright.Copyright(f, strict=True)
fonts = copyright.find_files_paragraph("platform/machine/rom_fonts.cpp")
if fonts is None or fonts.license.synopsis != "public-domain":
    findings.append("copyright: the ROM font tables are not public-domain")
elif "seabios" not in (fonts.comment or "") or "1.16.2-1" not in (fonts.comment or ""):
    findings.append("copyright: the ROM font tables' paragraph does not tell their source")
own = copyright.find_files_paragraph("torvane/frame.cpp")
if own is None or own.license.synopsis != "Expat":
    findings.append("copyright: the project's own files are not under Expat")
named = {p.license.synopsis for p in copyright.all_files_paragraphs()}
texts = {p.license.synopsis for p in copyright.all_license_paragraphs()}
if named != texts:
    findings.append(f"copyright: licences named {sorted(named)}, licence texts {sorted(texts)}")

# the changelog: gzip without name or time stamp, its latest entry the version
with open(f"{doc}/changelog.gz", "rb") as f:
    header = f.read(10)
flags, mtime = header[3], struct.unpack("<I", header[4:8])[0]
if flags & 0x08 or mtime != 0:
    findings.append("changelog.gz keeps a file name or a time stamp")
changelog = debian.changelog.Changelog(gzip.open(f"{doc}/changelog.gz").read().decode(), strict=True)
if str(changelog.version) != version:
    findings.append(f"changelog: the latest entry is {changelog.version}, the package {version}")
with open(f"{source}/data/changelog", encoding="utf-8") as f:
    if gzip.open(f"{doc}/changelog.gz").read().decode() != f.read():
        findings.append("changelog.gz is not data/changelog")

# the AppStream metadata's latest release is the package's version
for demo in ("torvane", "vesk"):
    tree = ET.parse(f"{usr}/share/metainfo/org.example.pcdemos.{demo}.metainfo.xml")
    releases = tree.findall("./releases/release")
    if not releases or releases[0].get("version") != version:
        findings.append(f"{demo}.metainfo.xml: the latest release is not {version}")
    if tree.findtext("./launchable") != f"{demo}.desktop":
        findings.append(f"{demo}.metainfo.xml does not launch {demo}.desktop")

# square icons: the SVG's view box, the PNG's size
for demo in ("torvane", "vesk"):
    svg = ET.parse(f"{usr}/share/icons/hicolor/scalable/apps/{demo}.svg").getroot()
    box = [float(v) for v in svg.get("viewBox", "").replace(",", " ").split()]
    if len(box) != 4 or box[2] != box[3]:
        findings.append(f"{demo}.svg: view box {svg.get('viewBox')} is not square")
    with open(f"{usr}/share/icons/hicolor/48x48/apps/{demo}.png", "rb") as f:
        png = f.read(24)
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR" or struct.unpack(">II", png[16:24]) != (48, 48):
        findings.append(f"{demo}.png is not a 48x48 PNG")

for finding in findings:
    print("package check:", finding, file=sys.stderr)
sys.exit(1 if findings else 0)
EOF

if ((status == 0)); then
  echo "package check: lintian, menu entries, AppStream metadata, manual pages, copyright, changelog, icons and files all clean"
fi
exit "$status"
