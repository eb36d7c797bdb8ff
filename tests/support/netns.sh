#!/bin/sh
# Runs a command in a private network namespace that has only the loopback
# interface, up: whatever the client sends (its server-list broadcast
# included) stays inside.
exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns "$@"
