"""The loopback site server of the benchmarks: python3 -m http.server on 127.0.0.1 only, its request
log kept in a file, and the server's own CPU time."""

import os
import re
import subprocess
import sys
from pathlib import Path


def server_cpu_seconds(pid):
    """User + system CPU seconds of a running process, from /proc."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Server:
    """python3 -m http.server (threaded) serving site on 127.0.0.1, its request log in work/server.log."""

    def __init__(self, site, work):
        self.log_path = Path(work) / "server.log"
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", str(site)],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"port (\d+)", line)
        if not match:
            self.stop()
            raise SystemExit(f"http.server did not start: {line!r}")
        self.base = f"http://127.0.0.1:{match.group(1)}"

    def log_offset(self):
        self.log.flush()
        return self.log_path.stat().st_size

    def requests_since(self, offset):
        """The paths of the GET requests logged since offset."""
        self.log.flush()
        with open(self.log_path) as log:
            log.seek(offset)
            return re.findall(r'"GET (\S+) HTTP', log.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()
