# Sourced: "median X ms, min Y ms, max Z ms" of the numbers given as arguments (empty ones, from
# runs that did not report, are left out and counted).
stats() {
  local given=$# values
  values=$(printf '%s\n' "$@" | grep -E '^[0-9.]+$' || true)
  [ -n "$values" ] || { printf 'no figures'; return; }
  printf '%s\n' "$values" | sort -n | awk -v given="$given" '{v[NR]=$1} END {
    m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2
    printf "median %.1f ms, min %.1f ms, max %.1f ms", m, v[1], v[NR]
    if (NR < given) printf " (%d of %d runs reported)", NR, given }'
}
# The median of the numbers given as arguments (empty ones left out).
median() {
  local values
  values=$(printf '%s\n' "$@" | grep -E '^[0-9.]+$' || true)
  [ -n "$values" ] || { printf 'none'; return; }
  printf '%s\n' "$values" | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.1f", m}'
}
