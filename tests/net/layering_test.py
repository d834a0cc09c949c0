"""The layers keep to their places: only platform/ includes socket headers (the network logic
in net/ and the rest of the program link against the platform layer's own connection classes),
and no layer below the shell includes or links anything of app/ (what the layers read of the
session lives with them; the shell sets it)."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOCKET_HEADERS = re.compile(r'#\s*include\s*<(sys/socket\.h|netinet/[^>]*|arpa/inet\.h|netdb\.h|poll\.h|sys/epoll\.h)>')
SHELL_HEADER = re.compile(r'#\s*include\s*"app/')
SHELL_LIBRARY = re.compile(r'\bqv_app(core)?\b')
BELOW_SHELL = ("platform", "net", "database", "script", "render", "ruleset", "desktop", "windows", "chat", "table")


def sources(folder):
    return [path for path in sorted((ROOT / folder).rglob("*")) if path.suffix in (".h", ".cpp")]


def offenders():
    found = []
    for folder in BELOW_SHELL + ("app",):
        if folder == "platform":
            continue
        for path in sources(folder):
            if SOCKET_HEADERS.search(path.read_text(errors="replace")):
                found.append("socket header outside platform/: " + str(path.relative_to(ROOT)))
    for folder in BELOW_SHELL:
        for path in sources(folder):
            if SHELL_HEADER.search(path.read_text(errors="replace")):
                found.append("includes the shell (app/): " + str(path.relative_to(ROOT)))
        for path in sorted((ROOT / folder).rglob("CMakeLists.txt")):
            if SHELL_LIBRARY.search(path.read_text(errors="replace")):
                found.append("links the shell (qv_app): " + str(path.relative_to(ROOT)))
    return found


def main():
    found = offenders()
    for line in found:
        print(line)
    print("layering:", "FAILED" if found else "ok")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
