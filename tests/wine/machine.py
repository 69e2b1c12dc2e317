"""What runs 32-bit programs, and so Wine, on this machine: the kernel
itself, or qemu's i386 emulator through a binfmt_misc handler (which
scripts/setup registers where the kernel cannot run them). The kernel asks
the binfmt_misc handlers before its own ELF loader, so an enabled handler
that matches i386 executables takes every one of them, even on a kernel
that could run them natively."""

import os

BINFMT_MISC = "/proc/sys/fs/binfmt_misc"

# The first 20 bytes of a 32-bit little-endian i386 ELF file, as an
# executable and as a position-independent one.
I386_HEADERS = [bytes.fromhex("7f454c4601010100000000000000000002000300"),
                bytes.fromhex("7f454c4601010100000000000000000003000300")]


def _handler_fields(text):
    lines = text.splitlines()
    fields = {}
    for line in lines[1:]:
        key, _, value = line.partition(" ")
        fields[key.rstrip(":")] = value.strip()
    return (lines[:1] == ["enabled"]), fields


def _matches(fields, header):
    if "magic" not in fields:
        return False  # an extension handler, not one by contents
    magic = bytes.fromhex(fields["magic"])
    mask = bytes.fromhex(fields.get("mask") or "ff" * len(magic))
    offset = int(fields.get("offset") or 0)
    if offset + len(magic) > len(header):
        return False
    return all(header[offset + i] & mask[i] == magic[i] & mask[i] for i in range(len(magic)))


def i386_emulator(root=BINFMT_MISC):
    """The interpreter of the enabled binfmt_misc handler that takes i386
    executables, or None when the kernel runs them itself."""
    try:
        with open(os.path.join(root, "status")) as handle:
            if handle.read().strip() != "enabled":
                return None
        names = os.listdir(root)
    except OSError:
        return None  # binfmt_misc not mounted: no handler can take them
    for name in sorted(names):
        if name in ("status", "register"):
            continue
        try:
            with open(os.path.join(root, name)) as handle:
                enabled, fields = _handler_fields(handle.read())
        except OSError:
            continue
        if enabled and any(_matches(fields, header) for header in I386_HEADERS):
            return fields.get("interpreter", name)
    return None


def qemu_runs_32_bit_programs(root=BINFMT_MISC):
    emulator = i386_emulator(root)
    return emulator is not None and "qemu" in os.path.basename(emulator)


if __name__ == "__main__":
    emulator = i386_emulator()
    print("32-bit programs run " + (f"through {emulator}" if emulator else "natively"))
