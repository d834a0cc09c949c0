#!/usr/bin/env python3
"""The host's file server through the real host program on 127.0.0.1, with big pictures of noise
(as picture_share_bench makes them) in the campaign's "images" folder, shared by the game master
with everyone logged in. "carl", a player spoken from the frame layout, says a chat line every
50 ms and times its relay throughout.

- curl:MB        the MB picture fetched by curl from the host's file server (curl's method text
                 carries the file frame, as the player's program sends it) and from Python's
                 http.server serving the same folder, the host, the server and curl on the same
                 two cores, three rounds interleaved. Seconds each, and carl's worst round trip
                 while the host served.
- crowd:MB       one address logs in 16 names and keeps 64 curls fetching the MB picture at full
                 speed (the host takes as many as it gives one address), on the cores the host
                 and dan do not use; dan on his own address and cores fetches it alone and
                 beside them, five rounds interleaved: seconds each, and carl's round trips.
- crowdplayer:MB dan as a real player program joined on his own line: the time from the share of a
                 picture of MB until his download of it is whole, alone and beside the crowd of
                 crowd:MB, three rounds interleaved.
- memory:MB      16 addresses, one name and four slow readers each (64 KB a second), of the MB
                 picture as a module's map (the sample module's "Old Mill.png") and as a campaign
                 picture: the host's resident memory before and at most meanwhile.
- pipe           a named pipe named as a map's picture held by a player who asks for it: what the
                 host answers, and carl's round trips before and after.
- changed:MB     a reader takes the MB picture at 1 MB/s; after 3 s the file is written again in
                 place (same size), or cut to half: how the transfer ends and the bytes it got.

Run under a display after a release build (scripts/bench):
    python3 tests/support/virtual_display.py python3 bench/file_server_bench.py build/bench \
        [curl:86.6 crowd:30 memory:30 pipe changed:10 ...]
"""
import os
import socket
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import picture_share_bench as share  # noqa: E402  (sets QV_BINARY_DIR from argv[1])
from picture_share_bench import Table, file_request, map_name, noise_png, wait  # noqa: E402
from hostile_peer import Peer, frame, resident_kb  # noqa: E402

FILE_FRAME = b"\xff\xff\xff\xffFILEX"
# The same two cores for the host, the yardstick server and curl.
CORES = sorted(os.sched_getaffinity(0))[-2:]


def pin(pid):
    """Every thread of the process onto the cores."""
    subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, CORES)), str(pid)], check=True,
                   stdout=subprocess.DEVNULL)


def curl(url, method=None, source=None, cores=CORES):
    """curl on the cores fetching url to nothing: (seconds, bytes, exit status)."""
    args = [b"taskset", b"-c", ",".join(map(str, cores)).encode(), b"curl", b"-s", b"-o", b"/dev/null", b"-w",
            b"%{time_total} %{size_download}", b"--http1.0"]
    if method:
        args += [b"-X", method]
    if source:
        args += [b"--interface", source.encode()]
    done = subprocess.run(args + [url.encode()], capture_output=True)
    seconds, size = done.stdout.split() if done.stdout else (b"0", b"0")
    return float(seconds), int(size), done.returncode


def host_url(table, megabytes):
    return "http://127.0.0.1:%d/campaign/images/%s.png" % (table.host.port, map_name(megabytes))


def shared_table(megabytes, names=("dan",), sources=None):
    """A table with the MB picture, the names logged in (from their sources) and the picture
    shared with them all."""
    table = Table([megabytes])
    for n, name in enumerate(names):
        peer = Peer(table.host.port, name, sources[n] if sources else None)
        code, payload = peer.next(60)
        assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (name, code, payload)
        peer.send(frame(b"CON2Q"))
        table.peers.append(peer)
        share.Counter(peer).start()
    table.command("share " + map_name(megabytes))
    assert wait(lambda: curl(host_url(table, megabytes), FILE_FRAME + b"GET", sources[0] if sources else None)[2]
                == 0, 60), "the picture is not served"
    return table


def curl_rounds(megabytes):
    table = shared_table(megabytes)
    server = None
    try:
        pin(table.host.process.pid)
        images = table.host.campaign_file("images")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        server = subprocess.Popen(["taskset", "-c", ",".join(map(str, CORES)), sys.executable, "-m", "http.server",
                                   "--bind", "127.0.0.1", "--directory", images, str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yard_url = "http://127.0.0.1:%d/%s.png" % (port, map_name(megabytes))
        assert wait(lambda: curl(yard_url)[2] == 0, 30)
        size = os.path.getsize(os.path.join(images, map_name(megabytes) + ".png"))
        for n in range(3):
            began = time.time()
            host = curl(host_url(table, megabytes), FILE_FRAME + b"GET")
            worst = table.chatter.worst(began, time.time())
            yardstick = curl(yard_url)
            print("curl: %g MB, round %d: the host's server %.3f s (%d of %d bytes), http.server %.3f s (%d bytes): "
                  "%.1fx; carl's worst chat round trip while the host served %.0f ms" %
                  (megabytes, n + 1, host[0], host[1], size, yardstick[0], yardstick[1], host[0] / yardstick[0],
                   worst * 1000), flush=True)
    finally:
        if server:
            server.kill()
            server.wait()
        table.close()


def crowd(megabytes):
    crowd_source, dan_source = "127.0.5.1", "127.0.5.2"
    names = ["many%d" % n for n in range(16)]
    table = shared_table(megabytes, names + ["dan"], [crowd_source] * 16 + [dan_source])
    # dan and the crowd are other machines: the cores beside the host's are shared out between them.
    others = sorted(os.sched_getaffinity(0) - set(CORES))
    dans, elsewhere = others[len(others) // 2:], others[:len(others) // 2]
    fetched = []

    def fetcher(stop):
        while not stop.is_set():
            seconds, size, status = curl(host_url(table, megabytes), FILE_FRAME + b"GET", crowd_source, elsewhere)
            fetched.append((time.time(), size))
            # Those the host turned away (it takes as many as it gives one address) ask again later.
            if status != 0:
                stop.wait(1)

    try:
        pin(table.host.process.pid)
        url = host_url(table, megabytes)
        ratios, quiet, busy = [], [], []
        for n in range(5):
            # dan alone, then beside the crowd a few seconds into its fetching.
            began = time.time()
            alone = min(curl(url, FILE_FRAME + b"GET", dan_source, dans)[0] for _ in range(2))
            time.sleep(2)
            quiet += [trip for said, trip in table.chatter.trips if said >= began]
            stop = threading.Event()
            fetchers = [threading.Thread(target=fetcher, args=(stop,), daemon=True) for _ in range(64)]
            for f in fetchers:
                f.start()
            time.sleep(3)
            began, before = time.time(), len(fetched)
            beside = curl(url, FILE_FRAME + b"GET", dan_source, dans)
            time.sleep(2)
            busy += [trip for said, trip in table.chatter.trips if said >= began]
            stop.set()
            for f in fetchers:
                f.join()
            assert len(fetched) > before, "the crowd fetched nothing"
            ratios.append(beside[0] / alone)
            print("crowd: %g MB, round %d: dan alone %.3f s, beside 16 names of one address fetching it on 64 "
                  "connections %.3f s (%d bytes): %.2fx" % (megabytes, n + 1, alone, beside[0], beside[1], ratios[-1]),
                  flush=True)
        busy.sort()
        quiet.sort()
        print("crowd: dan beside them, the median of five rounds %.2fx alone; carl's chat round trips beside the "
              "crowd (%d): median %.0f ms, 95th %.0f ms, worst %.0f ms; without it (%d): %.0f / %.0f / %.0f ms" %
              (sorted(ratios)[2], len(busy), busy[len(busy) // 2] * 1000, busy[len(busy) * 95 // 100] * 1000,
               busy[-1] * 1000, len(quiet), quiet[len(quiet) // 2] * 1000, quiet[len(quiet) * 95 // 100] * 1000,
               quiet[-1] * 1000), flush=True)
    finally:
        table.close()


# The game master's "give NAME HOLDERS": the map whose name is NAME is given to each player named
# (its record shared with them, no window opened on their screens).
share.SCRIPT = share.SCRIPT.replace('''						elseif verb == "handout" then''', '''						elseif verb == "give" then
							local map, names = string.match(rest, "^(%S+) (.+)$");
							local record = picture(map);
							if record then
								for name in string.gmatch(names, "%S+") do record.addHolder(name); end
							end
						elseif verb == "handout" then''', 1)


def crowd_player(megabytes):
    """dan as a real player program: the time from the game master's share of a picture of MB
    until dan's download of it is whole, three alone and three beside the crowd of crowd:MB (a
    picture of its own for each, of the same size)."""
    crowd_source = "127.0.5.1"
    names = ["many%d" % n for n in range(16)]
    sizes = [megabytes + n / 1000 for n in range(6)]
    table = Table(sizes)
    others = sorted(os.sched_getaffinity(0) - set(CORES))
    fetched = []

    def fetcher(stop, url):
        while not stop.is_set():
            seconds, size, status = curl(url, FILE_FRAME + b"GET", crowd_source, others[:len(others) // 2])
            fetched.append((time.time(), size))
            if status != 0:
                stop.wait(1)

    try:
        for name in names:
            peer = Peer(table.host.port, name, crowd_source)
            code, payload = peer.next(60)
            assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (name, code, payload)
            peer.send(frame(b"CON2Q"))
            table.peers.append(peer)
            share.Counter(peer).start()
        forwarder = share.PacedForwarder(table.host.port, 1e12)
        forwarder.start()
        table.player("dan", forwarder.port)
        time.sleep(3)
        results = {}
        for n, size in enumerate(sizes):
            beside = n % 2 == 1
            stop = threading.Event()
            if beside:
                table.command("give %s %s" % (map_name(size), " ".join(names)))
                time.sleep(2)
                url = "http://127.0.0.1:%d/campaign/images/%s.png" % (table.host.port, map_name(size))
                fetchers = [threading.Thread(target=fetcher, args=(stop, url), daemon=True) for _ in range(64)]
                for f in fetchers:
                    f.start()
                time.sleep(3)
            files = len(forwarder.files)
            began, before = time.time(), len(fetched)
            table.command("share " + map_name(size))
            while not any(f[0] > 1000000 and f[1] == f[0] for f in forwarder.files[files:]):
                assert time.time() - began < 300, "dan's download never ended"
                time.sleep(0.005)
            took = time.time() - began
            stop.set()
            if beside:
                for f in fetchers:
                    f.join()
                assert len(fetched) > before, "the crowd fetched nothing"
            results.setdefault(beside, []).append(took)
            print("crowdplayer: %g MB, dan's real program %s: the download whole %.3f s after the share" %
                  (megabytes, "beside 16 names of one address fetching it on 64 connections" if beside else "alone",
                   took), flush=True)
            time.sleep(2)
        alone, beside = sorted(results[False]), sorted(results[True])
        print("crowdplayer: dan beside the crowd, median %.3f s against %.3f s alone: %.2fx" %
              (beside[1], alone[1], beside[1] / alone[1]), flush=True)
    finally:
        table.close()


def module_with_map(host, megabytes):
    """The host's copy of the sample module, its map's picture MB of noise."""
    archive = os.path.join(host.data, "modules", "StarterAdventure.mod")
    with zipfile.ZipFile(archive) as old:
        entries = [(info.filename, old.read(info)) for info in old.infolist()]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as new:
        for name, data in entries:
            new.writestr(name, noise_png(4096, int(megabytes * 1e6)) if name == "Old Mill.png" else data)


def memory(megabytes):
    from hostile_peer import prepared_host
    host = prepared_host(binary_dir=share.BINARY_DIR)
    module_with_map(host, megabytes)
    os.makedirs(host.campaign_file("images"))
    with open(host.campaign_file("images/%s.png" % map_name(megabytes)), "wb") as f:
        f.write(noise_png(4096, int(megabytes * 1e6)))
    # The campaign picture held by every reader's name.
    holders = "".join('\t\t\t<holder name="reader%d" />\r\n' % n for n in range(16))
    host.write_database('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<maps>\r\n'
                        '\t\t<big>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/%s.png</bitmap>\r\n'
                        '\t\t\t</image>\r\n%s\t\t</big>\r\n\t</maps>\r\n</root>\r\n' % (map_name(megabytes), holders))
    display, xserver = share.virtual_display.start()
    host.env["DISPLAY"] = display
    try:
        host.start("-l1")
        assert host.wait_for(host.running_ui, share.STARTUP), host.output()
        peers = []
        for n in range(16):
            peer = Peer(host.port, "reader%d" % n, "127.0.6.%d" % (n + 1))
            code, payload = peer.next(60)
            assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (code, payload)
            peer.send(frame(b"CON2Q"))
            peers.append(peer)
            share.Counter(peer).start()
        for what, path in (("a module's map", "Old Mill.png@Starter Adventure"),
                           ("a campaign picture", "campaign/images/%s.png" % map_name(megabytes))):
            time.sleep(5)
            base = resident_kb(host.process.pid)
            readers = []
            for n in range(16):
                for _ in range(4):
                    s = socket.socket()
                    s.bind(("127.0.6.%d" % (n + 1), 0))
                    s.connect(("127.0.0.1", host.port))
                    s.sendall(FILE_FRAME + b"GET /" + path.encode() + b" HTTP/1.0\r\n\r\n")
                    s.setblocking(False)
                    readers.append([s, 0])
            peak = base
            for _ in range(30):
                for reader in readers:
                    try:
                        reader[1] += len(reader[0].recv(65536))
                    except BlockingIOError:
                        pass
                peak = max(peak, resident_kb(host.process.pid))
                time.sleep(0.5)
            moving = sum(1 for r in readers if r[1] > 65536 * 5)
            print("memory: 64 slow readers of %s of %g MB: the host from %.1f MB to at most %.1f MB (+%.1f MB); "
                  "%d readers still moving" % (what, megabytes, base / 1024, peak / 1024, (peak - base) / 1024, moving),
                  flush=True)
            for reader in readers:
                reader[0].close()
        for peer in peers:
            peer.close()
    finally:
        host.close()
        share.virtual_display.stop(xserver)


def pipe():
    from hostile_peer import fetch
    host = share.host_with([])
    # dan holds a map whose picture is a named pipe nothing ever writes to.
    host.write_database('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<maps>\r\n'
                        '\t\t<pipe>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/pipe.png</bitmap>\r\n'
                        '\t\t\t</image>\r\n\t\t\t<holder name="dan" />\r\n\t\t</pipe>\r\n\t</maps>\r\n</root>\r\n')
    os.mkfifo(host.campaign_file("images/pipe.png"))
    display, xserver = share.virtual_display.start()
    host.env["DISPLAY"] = display
    chatter = None
    try:
        host.start("-l1")
        assert host.wait_for(host.running_ui, share.STARTUP), host.output()
        chatter = share.Chatter(host.port)
        chatter.start()
        time.sleep(3)
        dan = Peer(host.port, "dan")
        code, payload = dan.next(60)
        assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (code, payload)
        dan.send(frame(b"CON2Q"))
        share.Counter(dan).start()
        time.sleep(3)
        began = time.time()
        before = chatter.worst(began - 5, began)
        status, body = fetch(host.port, "campaign/images/pipe.png")
        time.sleep(3)
        print("pipe: a named pipe asked for as a picture by its holder: %s (%d bytes); carl's worst chat round trip "
              "%.0f ms before, %.0f ms during and after; the host %s" %
              (status, len(body), before * 1000, chatter.worst(began, time.time()) * 1000,
               "runs" if host.process.poll() is None else "ended"), flush=True)
        dan.close()
    finally:
        if chatter:
            chatter.close()
        host.close()
        share.virtual_display.stop(xserver)


def changed(megabytes):
    for change in ("written again in place", "cut to half"):
        table = shared_table(megabytes)
        try:
            picture = table.host.campaign_file("images/%s.png" % map_name(megabytes))
            size = os.path.getsize(picture)
            s = file_request(table.host.port, "campaign/images/%s.png" % map_name(megabytes))
            s.settimeout(30)
            got, began, ending = b"", time.time(), None
            changed_at = None
            while True:
                # 1 MB/s: 64 KB every 1/16 s.
                time.sleep(max(0.0, began + (len(got) + 65536) / 1e6 - time.time()))
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    ending = "a reset"
                    break
                except socket.timeout:
                    ending = "nothing for 30 s"
                    break
                if not chunk:
                    ending = "a clean end"
                    break
                got += chunk
                if changed_at is None and time.time() - began > 3:
                    changed_at = len(got)
                    if change == "cut to half":
                        os.truncate(picture, size // 2)
                    else:
                        with open(picture, "r+b") as f:
                            f.seek(size - (4 << 20))
                            f.write(os.urandom(4 << 20))
            body = got.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in got else b""
            print("changed: %g MB picture %s after %.1f MB read at 1 MB/s: the transfer ended with %s after %d of "
                  "%d bytes" % (megabytes, change, changed_at / 1e6, ending, len(body), size), flush=True)
            s.close()
        finally:
            table.close()


def main():
    runs = sys.argv[2:] or ["curl:86.6", "crowd:30", "memory:30", "pipe", "changed:10"]
    for run in runs:
        kind, *numbers = run.split(":")
        {"curl": curl_rounds, "crowd": crowd, "crowdplayer": crowd_player, "memory": memory, "pipe": pipe,
         "changed": changed}[kind](
            *[float(n) for n in numbers])


if __name__ == "__main__":
    main()
