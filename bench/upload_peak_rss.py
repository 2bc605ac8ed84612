#!/usr/bin/env python3
"""Peak memory of the program for one large bank-statement upload through the loopback host.

Starts the demo sandbox and the program headless against it, signs in, picks the demo
company, sends one `banking_upload_statement_bytes` of SIZE MiB (default 400), and prints the
program's peak resident memory (VmHWM) before and after, and the growth as a multiple of the
body: about 1 when the body is held once. --chunked sends it with chunked transfer coding (no
length given) in pieces of 1 MiB.

  bench/upload_peak_rss.py [--build build] [--mib 400] [--chunked] [--program path/to/quorvane-desktop]
"""
import argparse
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_values(proc, last, limit=120):
    values = {}
    end = time.monotonic() + limit
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            break
        line = line.strip()
        if "=" in line:
            k, v = line.split("=", 1)
            values[k] = v
        if line.startswith(last):
            return values
    sys.exit(f"did not see {last}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--program")
    ap.add_argument("--mib", type=int, default=400)
    ap.add_argument("--chunked", action="store_true")
    args = ap.parse_args()
    program = args.program or os.path.join(args.build, "src/desktop/quorvane-desktop")
    sandbox = subprocess.Popen([os.path.join(args.build, "src/testing/qx_demo_sandbox")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    sv = read_values(sandbox, "QX_DEMO_PASSWORD=")
    home = tempfile.mkdtemp(prefix="qx-rss-")
    env = dict(os.environ)
    env.update({
        "QUORVANE_API_URL": sv["QX_FAKE_CLOUD_URL"],
        "QUORVANE_INTEGRATIONS_URL": sv["QX_FAKE_INTEGRATIONS_URL"],
        "TALLY_HOST": "127.0.0.1", "TALLY_PORT": sv["QX_FAKE_TALLY_PORT"],
        "QUORVANE_WEB_URL": sv["QX_DEMO_WEB_URL"], "QX_UPDATE_CHECK": "off",
    })
    for d in ("config", "data", "cache", "state", "run"):
        os.makedirs(os.path.join(home, d), mode=0o700)
        env["XDG_" + {"config": "CONFIG_HOME", "data": "DATA_HOME", "cache": "CACHE_HOME",
                      "state": "STATE_HOME", "run": "RUNTIME_DIR"}[d]] = os.path.join(home, d)
    app = subprocess.Popen([program, "--headless"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        url = urllib.parse.urlparse(read_values(app, "QX_LOOPBACK_URL=")["QX_LOOPBACK_URL"])
        token = urllib.parse.parse_qs(url.query)["token"][0]

        def call(command, body, headers=None, raw=False, timeout=600):
            c = http.client.HTTPConnection("127.0.0.1", url.port, timeout=timeout)
            h = {"X-Qx-Token": token, "Host": f"127.0.0.1:{url.port}"}
            h["Content-Type"] = "application/octet-stream" if raw else "application/json"
            h.update(headers or {})
            c.request("POST", "/ipc/" + command, body if raw else json.dumps(body), h,
                      encode_chunked=raw and not isinstance(body, bytes))
            r = c.getresponse()
            out = r.read()
            c.close()
            return r.status, out

        status, reply = call("auth_sign_in_password",
                             {"email": sv["QX_DEMO_EMAIL"], "password": sv["QX_DEMO_PASSWORD"]})
        if status != 200:
            sys.exit(f"sign-in: {status} {reply[:300]}")
        status, reply = call("auth_companies", {})
        companies = json.loads(reply)
        company = (companies[0] if isinstance(companies, list) else companies["companies"][0])["id"]
        status, reply = call("tally_set_active_company", {"companyId": company})
        before = peak_kib(app.pid)
        if args.chunked:
            def pieces():
                yield b"%PDF-1.7\n" + b"\0" * (1024 * 1024 - 9)
                for _ in range(args.mib - 1):
                    yield b"\0" * (1024 * 1024)
            body = pieces()
        else:
            body = b"%PDF-1.7\n" + b"\0" * (args.mib * 1024 * 1024 - 9)
        status, reply = call("banking_upload_statement_bytes", body, raw=True,
                             headers={"x-company-id": str(company),
                                      "x-file-name": "April%20statement.pdf"})
        after = peak_kib(app.pid)
        print(f"upload: {status} {reply[:200].decode(errors='replace')}")
        grown = (after - before) / 1024
        print(f"peak RSS before {before / 1024:.0f} MiB, after {after / 1024:.0f} MiB, "
              f"grown {grown:.0f} MiB = {grown / args.mib:.2f} x the {args.mib} MiB "
              f"{'chunked' if args.chunked else 'sized'} body")
    finally:
        app.terminate()
        app.wait(timeout=60)
        sandbox.stdin.close()
        sandbox.terminate()
        sandbox.wait(timeout=60)


if __name__ == "__main__":
    main()
