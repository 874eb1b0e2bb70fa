#!/usr/bin/env python3
"""Lists the calls a bench program makes for one file, with the Wine server requests each one costs.

Reads a log of WINEDEBUG=+relay,+server (the server started by that run, so that its trace is in the same
log). The calls are those the program makes itself (returning into it), from its CreateFileW of the first
path that holds MARK on, up to its next CreateFileW of another file (not a .tmp one). Calls that ask the
system for nothing (string, heap and timer calls) are left out.

    server_calls.py LOG MARK
"""
import re
import sys

QUIET = ('msvcrt.', 'ntdll.Rtl', 'KERNEL32.IsDBCSLeadByte', 'KERNEL32.QueryPerformance',
         'KERNEL32.MultiByteToWideChar', 'KERNEL32.Global', 'KERNEL32.GetTickCount', 'KERNEL32.LocalFree',
         'KERNEL32.CompareStringOrdinal', 'KERNEL32.GetModuleHandleW', 'KERNEL32.GetProcAddress',
         'KERNEL32.TlsAlloc', 'KERNEL32.CreateEventA', 'KERNEL32.DuplicateHandle', 'KERNEL32.GetThreadPriority',
         'advapi32.GetSecurityDescriptorControl')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    log, mark = sys.argv[1], sys.argv[2]
    calls, current, started = [], None, False
    # The program's own code is loaded at 0x140000000 (64-bit) or 0x400000 (32-bit).
    own = re.compile(r'^[0-9a-f]+:Call ([\w.]+)\((.*)\) ret=(14[0-9a-f]{7}|00[4-9a-f][0-9a-f]{5})$')
    request = re.compile(r'^[0-9a-f]+: (\w+)\( ')
    with open(log, errors='replace') as f:
        for line in f:
            line = line.rstrip('\n')
            m = own.match(line)
            if m:
                name, args = m.group(1), m.group(2)
                opens_file = name == 'KERNEL32.CreateFileW'
                if not started:
                    if not (opens_file and mark in args):
                        continue
                    started = True
                elif opens_file and mark not in args and '.tmp' not in args:
                    break
                current = None if name.startswith(QUIET) else [name.split('.', 1)[1], []]
                if current:
                    calls.append(current)
                continue
            m = request.match(line)
            if m and current is not None:
                current[1].append(m.group(1))
    total = 0
    for name, requests in calls:
        total += len(requests)
        print(f'{name:30s} {len(requests):2d}  {" ".join(requests)}')
    print(f'{len(calls)} calls, {total} server requests')


if __name__ == '__main__':
    main()
