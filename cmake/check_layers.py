#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it, or Qt outside the window and OS layers.

Each rule names a folder and the folders its files may include besides their own. A file belongs to
the longest folder that names it. Usage: check_layers.py SOURCE_ROOT
"""
import os
import re
import sys

FRAMEWORK = ['framework/os', 'framework/rtl', 'framework/db']
GUI = FRAMEWORK + ['framework/gui/']  # the core window layer only, not its sub-folders
ALL_GUI = FRAMEWORK + ['framework/gui']
ENGINE = FRAMEWORK + ['engine']
RULES = {
    # The basic types header holds no code; the operating-system layer names its integer types.
    'framework/os': ['framework/os', 'framework/rtl/Types.h'],
    'framework/rtl': ['framework/os', 'framework/rtl'],
    'framework/db': FRAMEWORK,
    'framework/gui': GUI,
    'framework/gui/grids': GUI + ['framework/gui/grids'],
    'framework/gui/richedit': GUI + ['framework/gui/richedit'],
    'engine': ENGINE,
    'controls/common': ALL_GUI + ['controls/common'],
    'controls/grid': ALL_GUI + ['controls/common', 'controls/grid'],
    'controls/edits': ALL_GUI + ['controls/common', 'controls/grid', 'controls/edits'],
    'controls/lookup': ALL_GUI + ['controls/common', 'controls/grid', 'controls/edits', 'controls/lookup'],
    'controls/picker': ALL_GUI + ['controls/common', 'controls/grid', 'controls/edits', 'controls/picker'],
    'controls/richtext': ALL_GUI + ['controls/common', 'controls/grid', 'controls/edits', 'controls/richtext'],
    'controls/tables': ALL_GUI + ['engine', 'controls/common', 'controls/tables'],
    'reports/output': ALL_GUI + ['reports/output'],
    'reports/model': ALL_GUI + ['reports/output', 'reports/model'],
    'programs/tables': ENGINE + ['programs/tables'],
    # The service both programs share sits below both, so neither program's folder includes the other's.
    'office': ALL_GUI + ['engine', 'office'],
    'receptionist': ALL_GUI + ['engine', 'controls', 'reports', 'office', 'receptionist'],
    'individual': ALL_GUI + ['engine', 'controls', 'reports', 'office', 'individual'],
    'programs': ALL_GUI + ['engine', 'controls', 'reports', 'office', 'receptionist', 'individual', 'programs'],
}
# Qt's headers: only the window layer and the operating-system layer include them.
QT_ALLOWED = ('framework/gui', 'framework/os')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def owner(path):
    best = None
    for folder in RULES:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(target, prefixes):
    for p in prefixes:
        if p.endswith('/'):  # a folder's own files, not its sub-folders
            if target.startswith(p) and '/' not in target[len(p):]:
                return True
        elif target == p or target.startswith(p + '/'):
            return True
    return False


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    faults = []
    for top in ('framework', 'engine', 'controls', 'reports', 'office', 'receptionist', 'individual', 'programs'):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                folder = owner(path)
                if folder is None:
                    faults.append(f'{path}: in no layer of the check')
                    continue
                with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == '<':
                            if re.match(r'Q[A-Za-z]*(/|$)', target) and not path.startswith(QT_ALLOWED):
                                faults.append(f'{path}:{n}: includes Qt ({target})')
                            continue
                        if '/' not in target:
                            continue  # a header beside the file
                        if not allowed(target, RULES[folder] + [folder]):
                            faults.append(f'{path}:{n}: {folder} may not include {target}')
    for f in faults:
        print(f)
    if faults:
        print(f'{len(faults)} include(s) across the layers; see the README\'s "Where things are"')
        return 1
    print('layers: every include stays within its folder or below')
    return 0


if __name__ == '__main__':
    sys.exit(main())
