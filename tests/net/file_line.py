"""A player's line to the host, as the tests and benches of file transfers make it: a forwarder on
127.0.0.1 that passes a player's connections to the host's port and notes each file request (its
path, when it went, the reply's length, the body bytes passed, when the last passed and how the
reply ended). It can pace the host's bytes (all connections together, as one slow line), stall
(pass nothing at all: no bytes, no ends, no new connections), spoil the first reply to a path
(cut it off, reset it, or pass other bytes in its place) or answer a path itself from a file
(sendfile, as fast as the socket takes it). And what a player's cache holds of what came."""
import io
import os
import re
import socket
import threading
import time
import zipfile

# SO_LINGER on, 0 seconds: a close that resets the connection.
RESET = b"\x01\x00\x00\x00\x00\x00\x00\x00"


def end_with(connection, reset):
    """Ends a connection another thread may be reading: with a reset, or with an end."""
    # A close does not end a connection while a read waits on it: the read is woken first.
    connection.shutdown(socket.SHUT_RD if reset else socket.SHUT_RDWR)
    if reset:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET)
    connection.close()


class FileLine(threading.Thread):
    def __init__(self, target_port, rate=None):
        """rate: the host's bytes a second the line passes (None: all it gets)."""
        super().__init__(daemon=True)
        self.target_port, self.rate = target_port, rate
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.allowance, self.last = 0.0, time.time()
        self.moving = threading.Event()
        self.moving.set()
        self.requests = []  # dicts: path, asked, length, passed, last, end
        self.spoil = {}  # path -> "cut" (half, then the end), "reset" (a third, then a reset), "other"
        self.serve = {}  # path -> file the line answers with itself
        self.stall_after = None  # (body bytes, seconds): the line stalls once a reply passed so much
        self.stalled = []  # (began, ended)

    def run(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.link, args=(client,), daemon=True).start()

    def replies(self, path):
        with self.lock:
            return [r for r in self.requests if r["path"] == path]

    def stall(self, seconds):
        """Passes nothing for that long."""
        self.moving.clear()
        began = time.time()
        time.sleep(seconds)
        # The line's allowance does not pile up while it passes nothing.
        with self.lock:
            self.allowance, self.last = 0.0, time.time()
        self.moving.set()
        self.stalled.append((began, time.time()))

    def link(self, client):
        self.moving.wait()
        first = client.recv(65536, socket.MSG_PEEK)
        match = re.match(rb"\xff\xff\xff\xffFILEXGET /(\S+) HTTP", first)
        record = None
        if match:
            record = {"path": match.group(1).decode("latin-1"), "asked": time.time(), "length": None,
                      "passed": 0, "last": None, "end": None}
            with self.lock:
                self.requests.append(record)
                how = self.spoil.pop(record["path"], None)
            record["spoil"] = how
            if record["path"] in self.serve:
                self.answer(client, record)
                return
        server = socket.create_connection(("127.0.0.1", self.target_port))
        threading.Thread(target=self.upstream, args=(client, server), daemon=True).start()
        self.downstream(server, client, record)

    def answer(self, client, record):
        """The reply the host would give, from the file, as fast as the socket takes it."""
        client.recv(65536)
        with open(self.serve[record["path"]], "rb") as f:
            size = os.fstat(f.fileno()).st_size
            record["length"] = size
            client.sendall(b"HTTP/1.1 200 OK\r\nServer:Zarnith image server/0.0\r\nContent-Type:image/x-any\r\n"
                           b"Content-Length: %d\r\n\r\n" % size)
            offset = 0
            while offset < size:
                offset += os.sendfile(client.fileno(), f.fileno(), offset, size - offset)
            record["passed"], record["last"], record["end"] = size, time.time(), "whole"
        client.close()

    def upstream(self, source, sink):
        while True:
            try:
                data = source.recv(65536)
                self.moving.wait()
                if not data:
                    sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(data)
            except OSError:
                return

    def take(self, wanted):
        """Waits until the line may pass up to wanted bytes; how many it may."""
        if self.rate is None:
            return wanted
        while True:
            with self.lock:
                now = time.time()
                self.allowance = min(self.rate * 0.05, self.allowance + (now - self.last) * self.rate)
                self.last = now
                if self.allowance >= 1:
                    n = int(min(wanted, self.allowance))
                    self.allowance -= n
                    return n
            time.sleep(0.005)

    def downstream(self, source, sink, record):
        head, body_started = b"", False
        buffer = bytearray(1 << 20)
        while True:
            self.moving.wait()
            try:
                got = source.recv_into(buffer, self.take(len(buffer)))
                end = "closed"
            except ConnectionResetError:
                got, end = 0, "reset"
            except OSError:
                got, end = 0, "error"
            data = bytes(buffer[:got])
            if record is not None and got:
                if not body_started:
                    head += data
                    cut = head.find(b"\r\n\r\n")
                    if cut < 0:
                        continue
                    body_started = True
                    found = re.search(rb"Content-Length: *(\d+)", head[:cut], re.I)
                    record["length"] = int(found.group(1)) if found else None
                    sink.sendall(head[:cut + 4])
                    data = head[cut + 4:]
                if record["spoil"] == "other":
                    data = bytes(255 - b for b in data)
                limit = {"cut": (record["length"] or 0) // 2, "reset": (record["length"] or 0) // 3}.get(record["spoil"])
                if limit is not None and record["passed"] + len(data) >= limit:
                    sink.sendall(data[:limit - record["passed"]])
                    record["passed"], record["end"] = limit, record["spoil"]
                    end_with(sink, record["spoil"] == "reset")
                    source.close()
                    return
                record["passed"] += len(data)
                if record["length"] and record["passed"] >= record["length"]:
                    record["last"] = time.time()
                if self.stall_after and record["passed"] >= self.stall_after[0]:
                    seconds, self.stall_after = self.stall_after[1], None
                    threading.Thread(target=self.stall, args=(seconds,), daemon=True).start()
                if not data:
                    continue
            self.moving.wait()
            try:
                if not got:
                    if record is not None and record["end"] is None:
                        record["end"] = end if record["passed"] != record["length"] else "whole"
                    if end == "reset":
                        # Passed on as it came: the player sees a reset too.
                        end_with(sink, True)
                    else:
                        sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(data)
            except OSError:
                return


def cache_pack(data_folder):
    """The path of a player's session cache pack below its data folder (its campaign's
    "campaign.dat"), or None."""
    for parent, _, names in os.walk(os.path.join(data_folder, "cache")):
        if "campaign.dat" in names:
            return os.path.join(parent, "campaign.dat")
    return None


def cache_entry(data_folder, entry):
    """The bytes of the entry in a player's session cache (a ZIP archive, packed as "QVPAK1" and
    every byte inverted), or None while it holds none."""
    pack = cache_pack(data_folder)
    try:
        with open(pack, "rb") as f:
            data = f.read()
    except (OSError, TypeError):
        return None
    if data.startswith(b"QVPAK1"):
        data = data[6:].translate(bytes(255 - b for b in range(256)))
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return archive.read(entry) if entry in archive.namelist() else None
    except (zipfile.BadZipFile, OSError):
        return None
