"""Only platform/ includes socket headers: the network logic in net/ and the rest of the
program link against the platform layer's own connection classes."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOCKET_HEADERS = re.compile(r'#\s*include\s*<(sys/socket\.h|netinet/[^>]*|arpa/inet\.h|netdb\.h|poll\.h|sys/epoll\.h)>')
offenders = []
for folder in ("net", "database", "script", "ruleset", "chat", "table", "windows", "desktop", "render", "app"):
    for path in sorted((ROOT / folder).rglob("*")):
        if path.suffix in (".h", ".cpp") and SOCKET_HEADERS.search(path.read_text(errors="replace")):
            offenders.append(str(path.relative_to(ROOT)))
for name in offenders:
    print("socket header outside platform/:", name)
print("layering:", "FAILED" if offenders else "ok")
sys.exit(1 if offenders else 0)
