#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted as the committed .clang-format says.
# Lists the files that are not and exits 1; `clang-format -i FILE` formats one. Checks the files
# git tracks (outside a git checkout: every .cpp and .h below the project's folders).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (./scripts/setup.sh installs it)" >&2
  exit 1
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' file; do files+=("$file"); done \
    < <(git ls-files -z -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' file; do files+=("$file"); done \
    < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ sources found" >&2; exit 1; }

unformatted=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted as .clang-format says:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "check-format: format them with: clang-format -i FILE..." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says" >&2
