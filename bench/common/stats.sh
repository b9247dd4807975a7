# Sourced: "median X ms, min Y ms, max Z ms" of the numbers given as arguments.
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "median %.1f ms, min %.1f ms, max %.1f ms", m, v[1], v[NR]}'; }
# "median X" of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.1f", m}'; }
