# Splits a perf profile with call graphs (perf script -F ip,sym,dso; samples separated by blank
# lines, frames from the leaf up) between the codec libraries and the program's own code. A
# sample belongs to the first frame, from the leaf up, in neither the kernel nor the C and C++
# runtimes: x264's own locking counts as x264, a queue's futex wait as the program's. Samples
# with no such frame are "unattributed".
# Usage: awk -v codecs=REGEX -f outside_codecs.awk SCRIPT_OUTPUT
function dso(line) {
  if (match(line, /\(([^()]*)\)$/)) return substr(line, RSTART + 1, RLENGTH - 2)
  return ""
}
function flush(   i, d, who) {
  if (!n) return
  total++
  who = "unattributed"
  for (i = 1; i <= n; i++) {
    d = frames[i]
    if (d ~ /kernel|\/libc\.so|\/libm\.so|ld-linux|libgcc|libstdc\+\+|^\[unknown\]$|^$|\[vdso\]|^inlined$/) continue
    who = d ~ codecs ? "codec" : "outside"
    if (who == "outside") { sub(/.*\//, "", d); lib[d]++ }
    break
  }
  count[who]++
  n = 0
}
/^$/ { flush(); next }
{ frames[++n] = dso($0) }
END {
  flush()
  if (!total) exit 1
  printf "%.1f %.1f %.1f\n", 100 * count["codec"] / total, 100 * count["outside"] / total,
    100 * count["unattributed"] / total
  for (l in lib) printf "    %5.2f%%  %s\n", 100 * lib[l] / total, l | "sort -rn | head -n 4"
}
