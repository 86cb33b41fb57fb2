# Debian source packages for the scripts that build the program's libraries
# for another target (scripts/build-web-libs, scripts/build-windows-libs):
# the deb-src entry, the versions of the installed -dev packages, the
# download (checked by apt-get against the signed archive index) and the
# extraction (checked by dpkg-source against the .dsc).
#
# Sourced, not run. The script sets before it calls these:
#   prog     its own name, for the messages ("build-web-libs")
#   out      its output folder; downloads go to $out/download
#   sources  the source packages, in build order
#   dev      the -dev package whose version each source package must match
# and gets back from ps_wanted_versions, ps_fetch_sources and
# ps_extract_sources the associative arrays wanted, version and dir.

die() { echo "plasmascape: $*" >&2; exit 1; }

sudo=()
as_root() {
  if [[ $(id -u) -ne 0 && ${#sudo[@]} -eq 0 ]]; then
    command -v sudo >/dev/null 2>&1 ||
      die "need root to add a deb-src entry and update apt; run scripts/$prog as root or install sudo"
    sudo=(sudo)
  fi
  "${sudo[@]}" "$@"
}

# The checksum of this file, for the scripts' stamps.
ps_sources_lib_sum() { sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1; }

# --- deb-src --------------------------------------------------------------

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
srcfile=/etc/apt/sources.list.d/plasmascape-src.sources

# The apt source files in use (apt reads .list and .sources only).
apt_files() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && echo "$f"
  done
}

# Prints the entries of type $1 (deb or deb-src) for this release and its
# -updates and -security suites as deb822 paragraphs of type $2 (URIs,
# Suites, Components, Signed-By).
release_entries() {
  local type="$1" as="${2:-$1}" f
  while read -r f; do
    case "$f" in
      *.sources)
        awk -v type="$type" -v as="$as" -v rel="$codename" '
          function flush() {
            if (types ~ "(^| )" type "( |$)" && enabled != "no" && uris != "") {
              n = split(suites, s, " "); keep = ""
              for (i = 1; i <= n; i++)
                if (s[i] == rel || s[i] == rel "-updates" || s[i] == rel "-security") keep = keep " " s[i]
              if (keep != "") {
                printf "Types: %s\nURIs: %s\nSuites:%s\nComponents: %s\n", as, uris, keep, comps
                if (signed != "") printf "Signed-By: %s\n", signed
                print ""
              }
            }
            types = uris = suites = comps = signed = enabled = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
          key == "types:" { types = $0 } key == "uris:" { uris = $0 }
          key == "suites:" { suites = $0 } key == "components:" { comps = $0 }
          key == "signed-by:" { signed = $0 } key == "enabled:" { enabled = tolower($0) }
          END { flush() }' "$f" ;;
      *.list)
        awk -v type="$type" -v as="$as" -v rel="$codename" '
          $1 != type { next }
          {
            i = 2; opts = ""
            if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
            uri = $i; suite = $(i + 1); comps = ""
            for (j = i + 2; j <= NF && $j !~ /^#/; j++) comps = comps (comps == "" ? "" : " ") $j
            if (suite != rel && suite != rel "-updates" && suite != rel "-security") next
            signed = ""
            if (match(opts, /signed-by=[^] ]*/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
            printf "Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\n", as, uri, suite, comps
            if (signed != "") printf "Signed-By: %s\n", signed
            print ""
          }' "$f" ;;
    esac
  done < <(apt_files)
}

ensure_deb_src() {
  [[ -n "$codename" ]] ||
    die "cannot tell the release from /etc/os-release; add a deb-src entry for it and run scripts/$prog again"
  [[ -n "$(release_entries deb-src)" ]] && return 0
  local entries
  entries="$(release_entries deb deb-src)"
  [[ -n "$entries" ]] ||
    die "no deb entry for $codename in /etc/apt/sources.list*; add a deb-src entry for your mirror and run scripts/$prog again"
  echo "$prog: adding $srcfile (deb-src for $codename)" >&2
  { echo "# Source packages, for plasmascape's scripts/build-web-libs and scripts/build-windows-libs."
    printf '%s\n' "$entries"; } | as_root tee "$srcfile" >/dev/null
  apt_update
}

updated=0
apt_update() {
  [[ $updated -eq 1 ]] && return 0
  echo "$prog: apt-get update" >&2
  as_root apt-get update -qq || die "apt-get update failed; check the network and /etc/apt/sources.list*, then run scripts/$prog again"
  updated=1
}

# --- versions ---------------------------------------------------------------

# The versions of the installed -dev packages' sources ("" when one is not
# installed) into wanted; these and the build's own inputs make the stamp.
declare -A wanted
ps_wanted_versions() {
  local s v
  for s in "${sources[@]}"; do
    v="$(dpkg-query -W -f='${source:Package} ${source:Version} ${Status}' "${dev[$s]}" 2>/dev/null || true)"
    wanted[$s]=""
    if [[ "$v" == "$s "*" install ok installed" ]]; then
      v="${v#"$s "}"
      wanted[$s]="${v%% *}"
    fi
  done
}

# One line per source package: its name and wanted version.
ps_wanted_text() {
  local s
  for s in "${sources[@]}"; do echo "$s ${wanted[$s]:-(${dev[$s]} not installed)}"; done
}

# The versions of source package $1 that apt knows, newest first.
src_versions() {
  local v sorted=() i
  while read -r v; do
    for ((i = 0; i < ${#sorted[@]}; ++i)); do
      [[ "$v" == "${sorted[i]}" ]] && continue 2
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
  [[ ${#sorted[@]} -eq 0 ]] || printf '%s\n' "${sorted[@]}"
}

# The upstream version without epoch or Debian revision names the folder.
upstream() { local v="${1#*:}"; echo "${v%-*}"; }
dsc_name() { local v="${2#*:}"; echo "${1}_${v}.dsc"; }

# Downloads each source package into $out/download and sets version. The
# installed version first. The archive keeps only the newest of each
# suite, and a mirror may lack one (a proxy without the security pool):
# then the newest that can be fetched, which is what a clean machine gets.
declare -A version
ps_fetch_sources() {
  local download="$out/download" s v known candidates
  mkdir -p "$download"
  : >"$out/download.log"
  ensure_deb_src
  for s in "${sources[@]}"; do
    mapfile -t known < <(src_versions "$s")
    if [[ ${#known[@]} -eq 0 ]] || { [[ -n "${wanted[$s]}" ]] && ! printf '%s\n' "${known[@]}" | grep -qxF "${wanted[$s]}"; }; then
      apt_update
      mapfile -t known < <(src_versions "$s")
    fi
    [[ ${#known[@]} -gt 0 ]] ||
      die "apt knows no source package $s; check the deb-src entry in $srcfile and run scripts/$prog again"
    candidates=()
    printf '%s\n' "${known[@]}" | grep -qxF "${wanted[$s]:-}" && candidates=("${wanted[$s]}")
    for v in "${known[@]}"; do [[ "$v" == "${wanted[$s]}" ]] || candidates+=("$v"); done
    version[$s]=""
    for v in "${candidates[@]}"; do
      if [[ -f "$download/$(dsc_name "$s" "$v")" ]] ||
         (cd "$download" && apt-get source --download-only -qq "$s=$v") >>"$out/download.log" 2>&1; then
        version[$s]="$v"
        break
      fi
    done
    if [[ -z "${version[$s]}" ]]; then
      sed -n '/^E: /p' "$out/download.log" | tail -n 3 >&2
      die "cannot download the $s sources (log: $out/download.log); check the network and the deb-src entry in $srcfile, then run scripts/$prog again"
    fi
    if [[ -n "${wanted[$s]}" && "${version[$s]}" != "${wanted[$s]}" ]]; then
      echo "$prog: $s ${wanted[$s]} (of the installed ${dev[$s]}) cannot be fetched; building ${version[$s]}" >&2
    fi
  done
}

# Unpacks each downloaded source package into folder $1 (made anew) and
# sets dir.
declare -A dir
ps_extract_sources() {
  local src="$1" s
  rm -rf "$src"
  mkdir -p "$src"
  for s in "${sources[@]}"; do
    dir[$s]="$src/$s-$(upstream "${version[$s]}")"
    dpkg-source -x "$out/download/$(dsc_name "$s" "${version[$s]}")" "${dir[$s]}" >"$out/extract-$s.log" 2>&1 ||
      die "dpkg-source rejected the $s ${version[$s]} sources (log: $out/extract-$s.log); delete $out/download and run scripts/$prog again"
  done
  rm -f "$src"/*.orig.tar.*  # dpkg-source's copies
}

# --- building from a file list ---------------------------------------------

# Compiles the C files $3... of folder $2 into lib$1.a in $out/lib with the
# compiler lib_cc, the archiver lib_ar and the flags lib_flags; lib_hint
# says what to check when the compiler fails. Objects go to $out/obj/$1,
# the compiler's output to $out/build-$1.log.
ps_build_lib() {
  local name="$1" from="$2"; shift 2
  local objdir="$out/obj/$name" f
  mkdir -p "$objdir"
  for f in "$@"; do
    [[ -f "$from/$f" ]] || die "$f is missing from $from; the source package changed, update scripts/$prog"
  done
  printf '%s\n' "$@" |
    (cd "$from" && CC="$lib_cc" OBJDIR="$objdir" xargs -P "${JOBS:-6}" -I{} \
       sh -c '$CC "$@" -c "$0" -o "$OBJDIR/$(basename "$0" .c).o"' {} "${lib_flags[@]}") \
      >"$out/build-$name.log" 2>&1 ||
    die "$lib_cc failed on $name (log: $out/build-$name.log); $lib_hint"
  "$lib_ar" rcs "$out/lib/lib$name.a" "$objdir"/*.o
}

# The objects of a Makefile variable (e.g. OBJZ = adler32.o crc32.o \ ...) as
# C file names.
make_var_sources() {
  awk -v var="$2" '
    $1 == var && ($2 == "=" || $2 == ":=") { on = 1; $1 = ""; $2 = "" }
    on { line = $0; cont = sub(/\\[ \t]*$/, "", line); printf "%s ", line; if (!cont) exit }' "$1" |
    tr ' \t' '\n\n' | sed -n -e 's/\.o$/.c/' -e '/^[A-Za-z0-9_.-]*\.c$/p' | sort -u
}

# zlib in folder $1: its C files into files (the objects of its Makefile,
# OBJZ the codec and OBJG the gz* files), and zconf.h set as its configure
# sets it on a system with unistd.h and stdarg.h, so that the header the
# program sees matches the library.
ps_zlib_prepare() {
  local z="$1"
  mapfile -t files < <(make_var_sources "$z/Makefile.in" OBJZ; make_var_sources "$z/Makefile.in" OBJG)
  [[ ${#files[@]} -ge 10 ]] || die "cannot read zlib's file list from $z/Makefile.in; update scripts/$prog"
  sed -i -e '/^#ifdef HAVE_UNISTD_H.* may be/s/def HAVE_UNISTD_H\(.*\) may be/ 1\1 was/' \
         -e '/^#ifdef HAVE_STDARG_H.* may be/s/def HAVE_STDARG_H\(.*\) may be/ 1\1 was/' "$z/zconf.h"
  [[ $(grep -c 'was set to #if 1 by ./configure' "$z/zconf.h") -eq 2 ]] ||
    die "zconf.h of zlib ${version[zlib]} is not as expected; update scripts/$prog"
}

# The C files an automake file names in its *_SOURCES variables (one or
# more a line, after = or +=), those for other processors than the
# generic one left out (the _sse2, _neon, _msa, _mips files, which build
# nothing elsewhere).
make_am_sources() {
  awk '$1 ~ /_SOURCES$/ && ($2 == "=" || $2 == "+=") { for (i = 3; i <= NF; i++) print $i }' "$1" |
    grep -E '^[A-Za-z0-9_]+\.c$' | grep -Ev '_(sse2|sse41|neon|msa|mips32|mips_dsp_r2)\.c$' | sort -u
}

# giflib in folder $1: the library's C files (SOURCES in its Makefile)
# into files.
ps_giflib_files() {
  local g="$1"
  mapfile -t files < <(make_var_sources "$g/Makefile" SOURCES)
  [[ ${#files[@]} -ge 5 ]] || die "cannot read giflib's file list from $g/Makefile; update scripts/$prog"
}

# --- the end ------------------------------------------------------------------

# The versions built, one "name version" a line, for $out/versions.
ps_versions_text() {
  local s
  for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done
}

# "name version, name version" for the closing line.
ps_versions_line() {
  local s
  for s in "${sources[@]}"; do printf '%s %s, ' "$s" "${version[$s]}"; done | sed 's/, $//'
}
