#!/bin/sh
# Runs a command inside a private network namespace with only the loopback
# interface up, so whatever it sends (broadcasts, a master server's traffic)
# cannot leave the machine. Where no namespace can be made, the command runs
# without TV_NETNS and the tests that need one skip themselves.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && TV_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
