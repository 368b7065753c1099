#!/usr/bin/env bash
# Lets a machine whose kernel cannot run 32-bit programs run them anyway, so that Wine's 32-bit
# loader starts and the win32 tree's Wine tests run through the real VORBIX32.xll instead of
# being skipped. Called by install-deps.sh, as root, after Wine is installed.
#
# Where the 32-bit loader starts already (a kernel with IA-32 emulation, or this done before)
# nothing is changed. Otherwise qemu's user-mode emulator is registered for i386 programs with
# the kernel's binfmt_misc. Bookworm's qemu 7.2 cannot start Wine (it places Wine's shared user
# data elsewhere than asked), so qemu comes from bookworm-backports (10.0). Every step may fail
# on a machine that does not allow it; the script then says so in one line and ends with status
# 0: the win32 Wine tests are skipped as before, and nothing else depends on this.
set -uo pipefail

loader=/usr/lib/wine/wine
emulator=/usr/bin/qemu-i386
binfmt=/proc/sys/fs/binfmt_misc
backports=/etc/apt/sources.list.d/vorbix-bookworm-backports.list

starts() { "$loader" --version >/dev/null 2>&1; }
give_up() {
  echo "install-deps: 32-bit programs cannot run here ($1); the win32 tree's Wine tests will be skipped" >&2
  exit 0
}

[ -x "$loader" ] || exit 0 # no 32-bit Wine: nothing to start
starts && exit 0

# qemu 8 or later: the static user-mode emulator of the qemu-user package from backports.
if ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null)" ge 1:8; then
  added=
  if [ ! -f "$backports" ]; then
    echo "deb http://deb.debian.org/debian bookworm-backports main" >"$backports"
    added=1
  fi
  # A source that cannot be read would make every later `apt-get update` fail: one added here
  # goes again when the install does not work out.
  drop_source() { if [ -n "$added" ]; then rm -f "$backports"; fi; }
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get update -qq >/dev/null 2>&1; then
    drop_source
    give_up "the package lists of bookworm-backports cannot be read"
  fi
  if ! apt-get install -y -qq -t bookworm-backports qemu-user >/dev/null 2>&1; then
    drop_source
    give_up "qemu-user cannot be installed from bookworm-backports"
  fi
fi
[ -x "$emulator" ] || give_up "$emulator is missing"

if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" >/dev/null 2>&1 || give_up "binfmt_misc cannot be mounted"
fi
# i386 executables and shared objects (ELF, 32-bit, little-endian, machine 3). The F flag opens
# the emulator now, so that it is found whatever root a program runs under later.
if [ -e "$binfmt/qemu-i386" ]; then
  echo -1 >"$binfmt/qemu-i386" 2>/dev/null || give_up "the earlier i386 entry of binfmt_misc cannot be removed"
fi
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
echo ":qemu-i386:M::$magic:$mask:$emulator:F" >"$binfmt/register" 2>/dev/null ||
  give_up "qemu cannot be registered with binfmt_misc"

starts || give_up "Wine's 32-bit loader does not start under qemu"
echo "install-deps: 32-bit programs run here through qemu's user-mode emulator ($("$emulator" --version | head -n 1))"
