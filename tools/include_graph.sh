#!/usr/bin/env bash
# Prints the folder-to-folder include graph of the libraries (quoted includes, "A -> B: includes
# in files") and fails
# - when a folder includes one that comes after it in the layer order: foundation, appenv, then
#   the solver library's frontend, program, expr, compiler, solvers, then modelapi;
# - when a source file sits in another folder than its own header (the header of its name that
#   it includes), anywhere in the libraries and the module.
cd "$(dirname "$0")/.."
grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include\s*"' foundation appenv matrix solver modelapi python |
  sed -E 's#^([^:]+):[0-9]+:\s*\#\s*include\s*"([^"]+)".*#\1 \2#' |
  awk '
    function folder(path,  p) { split(path, p, "/"); return p[1] == "solver" ? "solver/" p[2] : p[1] }
    function dir(path) { return sub(/\/[^\/]*$/, "", path) ? path : "." }
    function stem(path) { sub(/^.*\//, "", path); sub(/\.[^.]*$/, "", path); return path }
    BEGIN { n = split("foundation appenv solver/frontend solver/program solver/expr solver/compiler solver/solvers modelapi", order, " ")
            for (i = 1; i <= n; ++i) rank[order[i]] = i; status = 0 }
    $1 ~ /\.cpp$/ && stem($1) == stem($2) && $2 ~ /\// && dir($1) != dir($2) {
      printf "%s is away from its header %s\n", $1, $2; status = 1 }
    { src = folder($1); dst = folder($2)
      if (!(src in rank) || !(dst in rank) || src == dst) next
      key = src " -> " dst; count[key]++; if (!((key, $1) in seen)) { seen[key, $1] = 1; files[key]++ }
      if (rank[dst] > rank[src]) { bad[key] = 1 } }
    END { for (k in count) { printf "%-36s %3d includes in %2d files%s\n", k, count[k], files[k], (k in bad) ? "  AGAINST THE ORDER" : ""
                             if (k in bad) status = 1 }
          exit status }' | sort
exit "${PIPESTATUS[2]}"
