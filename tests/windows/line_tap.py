#!/usr/bin/env python3
"""A pseudo-terminal between the program and a simulated board that passes every byte on
both ways and notes when the program's bytes came: once the program has been silent towards
the board for more than 5 s and then sends again, the silence's length in milliseconds goes
to the notes file, one line each (a run's final pause, from its last packet's last byte to
the start byte).

    line_tap.py BOARD_PTY LINK NOTES

LINK is made to point at the tap's own terminal, for the COM port's mapping."""
import os
import pty
import select
import sys
import time
import tty

board_path, link, notes = sys.argv[1:4]
board = os.open(board_path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(board)
master, slave = pty.openpty()
tty.setraw(slave)
if os.path.lexists(link):
    os.unlink(link)
os.symlink(os.ttyname(slave), link)
last_from_program = None
while True:
    ready, _, _ = select.select([master, board], [], [])
    for fd in ready:
        try:
            data = os.read(fd, 4096)
        except OSError:  # the program's side closed: wait for the next opener
            time.sleep(0.01)
            continue
        if fd == master:
            now = time.monotonic()
            if last_from_program is not None and now - last_from_program > 5:
                with open(notes, "a") as out:
                    out.write("%d\n" % round((now - last_from_program) * 1000))
            last_from_program = now
            os.write(board, data)
        else:
            os.write(master, data)
