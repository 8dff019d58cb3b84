"""The loopback site server of the benchmarks: python3 -m http.server on 127.0.0.1 only, its request
log kept in a file, and the server's own CPU time."""

import os
import re
import shutil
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


def find_nginx():
    """The nginx binary (Debian puts it in /usr/sbin, which a user's PATH may lack), or None."""
    for candidate in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if candidate and Path(candidate).is_file():
            return candidate
    return None


class NginxServer:
    """nginx serving site on 127.0.0.1 only, as one process (no master), its access log in work/access.log.

    A static server that is not the bottleneck: the python server spends more CPU than the clients it serves.
    Same interface as Server."""

    def __init__(self, site, work, nginx=None):
        import socket
        nginx = nginx or find_nginx()
        if not nginx:
            raise SystemExit("nginx is needed (apt-get install nginx-light)")
        work = Path(work)
        (work / "nginx").mkdir(parents=True, exist_ok=True)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.log_path = work / "access.log"
        self.log_path.touch()
        conf = work / "nginx" / "nginx.conf"
        conf.write_text(f"""daemon off;
master_process off;
worker_processes 1;
pid {work}/nginx/nginx.pid;
error_log {work}/nginx/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log {self.log_path};
  client_body_temp_path {work}/nginx/body;
  proxy_temp_path {work}/nginx/proxy;
  fastcgi_temp_path {work}/nginx/fastcgi;
  uwsgi_temp_path {work}/nginx/uwsgi;
  scgi_temp_path {work}/nginx/scgi;
  types {{ text/html html; image/png png; image/gif gif; text/css css; application/javascript js;
          application/xml xml; text/plain txt; }}
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{port};
    root {Path(site).resolve()};
  }}
}}
""")
        self.proc = subprocess.Popen([nginx, "-c", str(conf), "-p", str(work / "nginx")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        import time
        import urllib.request
        for _ in range(100):
            try:
                urllib.request.urlopen(self.base + "/", timeout=1).close()
                break
            except OSError as error:
                if getattr(error, "code", None):  # an HTTP answer: it serves
                    break
                time.sleep(0.05)
        else:
            self.stop()
            raise SystemExit("nginx did not start")

    def log_offset(self):
        return self.log_path.stat().st_size

    def requests_since(self, offset):
        with open(self.log_path) as log:
            log.seek(offset)
            return re.findall(r'"GET (\S+) HTTP', log.read())

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def end_run(server, work, keep):
    """Stops the site's server and removes the run's work folder, unless it is to be kept."""
    if server:
        server.stop()
    if keep:
        print(f"work folder kept: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


def median(values):
    """The median of a list of numbers."""
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def worked_script():
    """The first ```harvo block of docs/HARVO_SCRIPT.md: the guide's worked script, which the site benches run."""
    text = (Path(__file__).resolve().parent.parent / "docs" / "HARVO_SCRIPT.md").read_text()
    match = re.search(r"```harvo\n(.*?)```", text, re.S)
    if not match:
        raise SystemExit("docs/HARVO_SCRIPT.md holds no ```harvo block")
    return match.group(1)
