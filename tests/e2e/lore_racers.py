"""Holders of the game master's lore who race the real host on it: each changes the lore as a
program does, sending the whole text with one letter changed in pieces of 4000 characters, and
the host keeps its own. One kind plays the player's own program, which logs in saying so, keeps
the host's text as the host last sent it and puts it back when the host announces the node. The
other plays a program written to the protocol's letter, where an announcement makes a node exist
and sets its owner but changes no value: it holds what it sent until the host sends a whole text.
Shared by the end-to-end tests and the benchmarks."""
import os
import time

from hostile_peer import PROGRAM_LOGIN, Peer, frame, texts

CHUNK = 4000
LORE_PATH = b"lore.story"


def lore_paragraphs(count):
    """The lore's text as the campaign file holds it: paragraphs of 600 letters."""
    return "".join("<p>%s</p>" % (chr(97 + n % 26) * 600) for n in range(count))


def lore_element(holders, paragraphs):
    """The lore record of db.xml, held (not owned) by the names given."""
    return ('\t<lore>\r\n' + "".join('\t\t<holder name="%s" />\r\n' % name for name in holders) +
            '\t\t<story type="formattedtext">\r\n' + lore_paragraphs(paragraphs) + '\r\n\t\t</story>\r\n\t</lore>\r\n')


def install_share_script(host, names):
    """The host's chat script: "share the lore" in the chat shares the lore anew with the names,
    each taken back as a holder first, so that each is sent the whole text."""
    script = ("\n\t\t\t\t\tfunction onReceiveMessage(messagedata)\n"
              "\t\t\t\t\t\tif User.isHost() and tostring(messagedata.text) == \"share the lore\" then\n"
              "\t\t\t\t\t\t\tlocal lore = DB.findNode(\"lore\");\n" +
              "".join("\t\t\t\t\t\t\tlore.removeHolder(\"%s\");\n\t\t\t\t\t\t\tlore.addHolder(\"%s\");\n" % (n, n)
                      for n in names) +
              "\t\t\t\t\t\tend\n\t\t\t\t\tend\n\n\t\t\t\t\tfunction onInit()")
    chat = os.path.join(host.data, "rulesets", "Starter", "windows", "chat.xml")
    with open(chat, encoding="latin-1") as f:
        text = f.read()
    with open(chat, "w", encoding="latin-1") as f:
        f.write(text.replace("function onInit()", script.strip("\n").lstrip(), 1))


def text_piece(code, payload, path):
    """The value part of a DATAR of the formatted text at the path: b"" for an announcement,
    else the final flag and the piece's text; None for any other frame."""
    if code != b"DATAR" or not payload.startswith(path + b"\0\x04"):
        return None
    rest = payload[len(path) + 2:]
    return rest[rest.index(b"\0") + 1:]


def pieces(path, text):
    """A whole text as a program sends it: pieces of 4000 characters, the last one flagged."""
    return b"".join(frame(b"DATAR", texts(path.decode("latin-1")) + b"\x04" + texts("") +
                          (b"\x01" if n + CHUNK >= len(text) else b"\x00") + text[n:n + CHUNK] + b"\0")
                    for n in range(0, len(text), CHUNK))


class LoreHolder:
    """A holder of the lore on a connection of its own. program: it plays the player's own
    program (else one written to the protocol's letter). What it holds of the lore follows what
    the host sends it, as its kind of program takes it."""

    def __init__(self, port, name, program, source=None):
        self.name, self.program = name, program
        self.peer = Peer(port, name, source, PROGRAM_LOGIN if program else b"to the letter")
        self.held = None   # the lore as it holds it now
        self.kept = None   # the host's text as the host last sent it whole
        self.incoming = b""
        # What came of the lore: whole texts and announcements, in order.
        self.came = []

    def logged_in(self, seconds=60):
        """True once the host took the login (the peer then says it is ready)."""
        code, payload = self.peer.next(seconds)
        if code != b"CONNR" or payload[:3] != b"\x02\x02\x00":
            return False
        self.peer.send(frame(b"CON2Q"))
        return True

    def take(self, code, payload):
        part = text_piece(code, payload, LORE_PATH)
        if part is None:
            return
        if part == b"":
            self.came.append("announcement")
            # Only the player's own program puts back what the host last sent it.
            if self.program and self.kept is not None:
                self.held = self.kept
            return
        self.incoming += part[1:].rstrip(b"\0")
        if part[:1] == b"\x01":
            self.came.append("whole text")
            self.held = self.kept = self.incoming
            self.incoming = b""

    def read(self, seconds):
        """Takes what comes for up to that many seconds, or until the host is silent a moment."""
        end = time.time() + seconds
        while time.time() < end:
            code, payload = self.peer.next(min(0.5, max(0.05, end - time.time())))
            if code is None:
                if self.peer.closed:
                    return
                continue
            self.take(code, payload)

    def wait_for_text(self, seconds):
        """Reads until it holds a whole text of the lore; that text, or None."""
        end = time.time() + seconds
        while self.held is None and time.time() < end and not self.peer.closed:
            code, payload = self.peer.next(max(0.05, end - time.time()))
            if code is not None:
                self.take(code, payload)
        return self.held

    def change(self):
        """Changes the lore it holds by one letter, as its program would send it."""
        text = bytearray(self.held)
        at = text.index(b">") + 1
        text[at] = ord("Z") if text[at] != ord("Z") else ord("Y")
        self.held = bytes(text)
        self.peer.send(pieces(LORE_PATH, self.held))

    def race(self, host_text, seconds):
        """Changes the lore and reads until it holds the host's text again: the seconds that took,
        or None after the bound."""
        began = time.time()
        self.change()
        end = began + seconds
        while self.held != host_text and time.time() < end and not self.peer.closed:
            code, payload = self.peer.next(max(0.05, end - time.time()))
            if code is not None:
                self.take(code, payload)
        return time.time() - began if self.held == host_text else None

    def close(self):
        self.peer.close()
