#!/usr/bin/env bash
# Runs icon_check.py with a Python that has Pillow; skips (77) without one.
#   icon_check.sh ICON_DIR SIZE...
here=$(cd "$(dirname "$0")" && pwd)
for py in python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null && "$py" -c 'import PIL' 2>/dev/null; then
    exec "$py" "$here/icon_check.py" "$@"
  fi
done
echo "icon_check: skipped: no python3 with Pillow (Debian: python3-pil)"
exit 77
