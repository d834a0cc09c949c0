#!/usr/bin/env python3
"""Quick strokes through a slow link: "ann", a real player program driven by xdotool, joins
through a proxy that holds every byte 40 ms each way (80 ms of round trip) and draws short
strokes 50 ms apart, each pressed while the lock of the one before is still on its way back;
then, after a pause, one more. Says how many of ann's strokes reached "bob", a peer watching,
whether the last one was drawn, and how ann's screen and the host's stand against the saved
drawing.

Run under a display after ./scripts/run (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_through_lag.py build/release [strokes]
"""
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from drawing_evening import DrawingTable  # noqa: E402
from quorvik_run import xdotool_on_window  # noqa: E402
from starter_screen import MAP  # noqa: E402

DELAY = 0.040


class DelayingProxy(threading.Thread):
    """Forwards each connection to the host's port, every chunk `delay` seconds late (DELAY by
    default), in order."""

    def __init__(self, target_port, delay=DELAY):
        super().__init__(daemon=True)
        self.target_port, self.delay = target_port, delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

    def run(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target_port))
            for source, sink in ((client, server), (server, client)):
                self.pipe(source, sink, self.delay)

    @staticmethod
    def pipe(source, sink, delay):
        chunks, ready = [], threading.Condition()

        def read():
            while True:
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                with ready:
                    chunks.append((time.time() + delay, data))
                    ready.notify()
                if not data:
                    return

        def write():
            while True:
                with ready:
                    while not chunks:
                        ready.wait()
                    due, data = chunks.pop(0)
                time.sleep(max(0.0, due - time.time()))
                try:
                    if not data:
                        sink.shutdown(socket.SHUT_WR)
                        return
                    sink.sendall(data)
                except OSError:
                    return
        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()


def quick_strokes(ann, count, gap):
    """count strokes of 12 points, gap seconds apart, in one command: the pace is the link's test."""
    steps = []
    for n in range(count):
        x, y = 20 + (n % 8) * 50, 30 + (n // 8) * 60
        for i in range(12):
            steps += ["mousemove", "--window", "{window}", str(MAP[0] + x + i * 3), str(MAP[1] + y + i * 2)]
            steps += ["mousedown", "1"] if i == 0 else []
            steps += ["sleep", "0.005"]
        steps += ["mouseup", "1", "sleep", str(gap)]
    xdotool_on_window(ann, *steps)


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    class ThroughTheProxy(DrawingTable):
        def __enter__(self):
            self.proxy = DelayingProxy(self.host.port)
            self.proxy.start()
            self.port_for_ann = self.proxy.port
            return super().__enter__()

    with ThroughTheProxy() as table:
        watcher = table.watcher
        first = len(watcher.strokes)
        quick_strokes(table.ann, count, 0.05)
        time.sleep(5)
        quick = sum(1 for kind in watcher.kinds[first:] if kind == 1)
        print("%d strokes 50 ms apart through 80 ms of round trip: %d reached bob" % (count, quick), flush=True)
        time.sleep(2)
        quick_strokes(table.ann, 1, 0)
        time.sleep(3)
        later = sum(1 for kind in watcher.kinds[first:] if kind == 1) - quick
        print("one more stroke after a pause: %d reached bob" % later, flush=True)
        table.report_refusals()
        table.compare_with_saved_drawing()


if __name__ == "__main__":
    main()
