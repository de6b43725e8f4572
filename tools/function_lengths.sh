#!/usr/bin/env bash
# Prints every function of the libraries and the module (foundation, appenv, matrix, solver,
# modelapi, python) that is longer than 150 lines, "file:line: N lines  name", longest first, and
# fails when one of them is not a dispatch loop of the evaluation machine (CU<T>::runAll and
# CU<T>::runFlat in solver/program/CU.cpp, each one interpreter loop).
#
# A function is a body in braces at namespace or class level after a head that ends in a
# parameter list (with its qualifiers or a constructor's initialisers); its length runs from the
# line of its name to the line of its closing brace. Comments, string and character literals and
# preprocessor lines are blanked first, so their braces do not count; initialisers at namespace
# level ("= { ... }") are not functions. Usage: tools/function_lengths.sh [LIMIT] (default 150);
# with FUNCTION_LENGTHS_LIST="FILE ..." it lists every function of those files with its length.
cd "$(dirname "$0")/.."
exec python3 - "${1:-150}" foundation appenv matrix solver modelapi python <<'EOF'
import os
import re
import sys

LIMIT = int(sys.argv[1])
ROOTS = sys.argv[2:]
ALLOWED = {("solver/program/CU.cpp", "CU<T>::runAll"), ("solver/program/CU.cpp", "CU<T>::runFlat")}
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl")


def blank(text):
    """The text with comments, literals and preprocessor lines turned into spaces (newlines kept)."""
    out = list(text)
    i, n = 0, len(text)

    def clear(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            # A directive, with its continuation lines.
            j = i
            while j < n:
                if text[j] == "\n" and text[j - 1] != "\\":
                    break
                if text.startswith("//", j) or text.startswith("/*", j):
                    break
                j += 1
            clear(i, j)
            i = j
            line_start = False
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            clear(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            clear(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^ ()\\\t\n]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            clear(i, j)
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A string, or a character literal (a digit separator follows a digit).
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            clear(i, j)
            i = j
        else:
            i += 1
    return "".join(out)


KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "noexcept", "requires",
            "alignas", "__attribute__", "static_assert", "catch", "throw", "operator"}
ARGS = r"(?:\s*<[^;{}()<>]*(?:<[^;{}()<>]*>[^;{}()<>]*)*>)?"  # template arguments, nested once
NAME = re.compile(r"(~?[A-Za-z_]\w*" + ARGS + r"(?:\s*::\s*~?[A-Za-z_]\w*" + ARGS + r")*"
                  r"(?:\s*::\s*operator\s*(?:\(\)|[^\s(]+))?|operator\s*(?:\(\)|[^\s(]+))\s*$")


def top_level_groups(head):
    """The (start, end) of every parenthesised group at depth 0 of the head."""
    groups, depth, start = [], 0, 0
    for k, ch in enumerate(head):
        if ch == "(":
            if depth == 0:
                start = k
            depth += 1
        elif ch == ")" and depth > 0:
            depth -= 1
            if depth == 0:
                groups.append((start, k + 1))
    return groups


def function_name(head):
    """The name of the function whose body follows the head; None when the head is no function's."""
    stripped = re.sub(r"\btemplate\s*<[^{};]*?>\s*(?=[A-Za-z_~])", " ", head)
    stripped = re.sub(r"^\s*(public|private|protected)\s*:(?!:)", " ", stripped)
    if re.match(r"\s*(namespace|class|struct|union|enum|extern)\b", stripped):
        return None
    depth = 0
    for ch in stripped:
        depth += ch in "(<[" and 1 or 0
        depth -= ch in ")>]" and 1 or 0
        if ch == "=" and depth <= 0:
            break
    else:
        depth = None
    if depth is not None and not re.search(r"\boperator\s*[=!<>+\-*/%^&|]*=", stripped):
        return None  # an initialiser
    candidates = []
    for a, _ in top_level_groups(stripped):
        m = NAME.search(stripped[:a])
        if not m:
            continue
        name = re.sub(r"\s+", "", m.group(1))
        last = re.split(r"::", name)[-1]
        if last in KEYWORDS or (last.isupper() and "_" in last):
            continue  # a qualifier, or a macro in front of the function
        candidates.append(name)
    return candidates[0] if candidates else None


def functions(path):
    """(line, length, name) of every function body of the file at namespace or class level."""
    text = blank(open(path, encoding="utf-8", errors="replace").read())
    found = []
    line_of = []
    line = 1
    for ch in text:
        line_of.append(line)
        line += ch == "\n"

    def skip_braces(k):
        depth = 0
        while k < len(text):
            if text[k] == "{":
                depth += 1
            elif text[k] == "}":
                depth -= 1
                if depth == 0:
                    return k
            k += 1
        return len(text) - 1

    head_start = 0
    k = 0
    while k < len(text):
        ch = text[k]
        if ch in ";}":
            head_start = k + 1
        elif ch == "{":
            head = text[head_start:k]
            # A brace initialiser in a parameter list, or a member's in a constructor's list:
            # part of the head.
            if head.count("(") > head.count(")") or re.search(r"\)\s*:(?!:)", head) and re.search(r"[\w>]\s*$", head) and \
                    not re.search(r"\b(const|noexcept|override|final|mutable)\s*$", head):
                k = skip_braces(k) + 1
                continue
            name = function_name(head)
            if name is None:
                if re.match(r"\s*((template\s*<[^{};]*>\s*)?(namespace|class|struct|union|enum)\b|extern\b)",
                            re.sub(r"^\s*(public|private|protected)\s*:(?!:)", " ", head)):
                    head_start = k + 1  # a scope whose members are looked at
                else:
                    k = skip_braces(k)
                    head_start = k + 1
                k += 1
                continue
            end = skip_braces(k)
            m = re.search(r"(?<![\w~])" + re.escape(name.split("::")[-1].split("<")[0]) + ARGS + r"\s*\(", head)
            first = line_of[head_start + m.start()] if m else line_of[k]
            found.append((first, line_of[end] - first + 1, name))
            k = end
            head_start = k + 1
        k += 1
    return found


if os.environ.get("FUNCTION_LENGTHS_LIST"):
    for path in os.environ["FUNCTION_LENGTHS_LIST"].split():
        for first, length, name in functions(path):
            print("%s:%d: %d lines  %s" % (path, first, length, name))
    sys.exit(0)

status = 0
long_ones = []
for root in ROOTS:
    for folder, _, files in os.walk(root):
        for f in files:
            if f.endswith(SUFFIXES):
                path = os.path.join(folder, f)
                for first, length, name in functions(path):
                    if length > LIMIT:
                        long_ones.append((length, path, first, name))
for length, path, first, name in sorted(long_ones, key=lambda r: (-r[0], r[1], r[2])):
    allowed = (path, name) in ALLOWED
    print("%s:%d: %d lines  %s%s" % (path, first, length, name, "  (dispatch loop)" if allowed else ""))
    if not allowed:
        status = 1
if status:
    print("functions over %d lines outside the dispatch loops" % LIMIT)
sys.exit(status)
EOF
