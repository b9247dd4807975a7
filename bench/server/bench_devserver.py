#!/usr/bin/env python3
"""Whole-program figures of zilo-devserver on loopback.

Generates a demo mailbox with N messages in one folder (default 100,000), then measures over
keep-alive HTTP connections:
  - the time the generator takes (the server's own report and the wall time to "listening"),
  - page requests (GET /messages, limit 50) at offsets spread over the whole folder,
  - searches (GET /search) with text and with filters.
Prints medians and 95th percentiles in milliseconds. Goals: page < 10 ms and search < 50 ms at
the median, generation < 60 s. It reports; it never fails on a timing.

Usage: bench/server/bench_devserver.py [--server build/zilo-devserver] [--messages 100000]
                                       [--data DIR (reuse a generated mailbox)] [--rounds 200]
"""
import argparse, base64, hashlib, http.client, json, os, random, re, shutil, statistics, subprocess
import sys, tempfile, time, urllib.parse

CLIENT_ID = "zilo-mail-desktop-0001"
REDIRECT = "http://127.0.0.1:53682/callback"


def b64(raw):
    return base64.urlsafe_b64encode(raw).rstrip(b"=").decode()


def start(server, data, messages):
    args = [server, "--data", data, "--mail-port", "0", "--id-port", "0", "--seed", "demo",
            "--messages", str(messages), "--auto-approve", "demo@zilo.test"]
    began = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    wall = time.monotonic() - began
    m = re.match(r"listening mail=http://127\.0\.0\.1:(\d+) id=http://127\.0\.0\.1:(\d+)", line)
    if not m:
        proc.kill()
        sys.exit("zilo-devserver did not start: " + line + proc.stderr.read())
    return proc, int(m.group(1)), int(m.group(2)), wall


def sign_in(id_port):
    verifier = b64(os.urandom(64))
    challenge = b64(hashlib.sha256(verifier.encode()).digest())
    query = urllib.parse.urlencode({
        "response_type": "code", "client_id": CLIENT_ID, "redirect_uri": REDIRECT,
        "scope": "openid profile email", "state": "bench", "nonce": "bench",
        "code_challenge": challenge, "code_challenge_method": "S256"})
    conn = http.client.HTTPConnection("127.0.0.1", id_port)
    conn.request("GET", "/oauth/authorize?" + query)
    answer = conn.getresponse()
    answer.read()
    code = urllib.parse.parse_qs(urllib.parse.urlparse(answer.getheader("Location")).query)["code"][0]
    body = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code, "redirect_uri": REDIRECT,
                                   "client_id": CLIENT_ID, "code_verifier": verifier})
    conn.request("POST", "/oauth/token", body, {"Content-Type": "application/x-www-form-urlencoded"})
    return json.loads(conn.getresponse().read())["access_token"]


def timed(conn, token, path):
    began = time.perf_counter()
    conn.request("GET", "/api/v1" + path, headers={"Authorization": "Bearer " + token})
    answer = conn.getresponse()
    body = answer.read()
    elapsed = (time.perf_counter() - began) * 1000.0
    if answer.status != 200:
        sys.exit(f"{path}: HTTP {answer.status} {body[:200]!r}")
    return elapsed, json.loads(body)


def summary(label, samples, goal):
    samples = sorted(samples)
    median = statistics.median(samples)
    p95 = samples[int(len(samples) * 0.95) - 1]
    verdict = "meets" if median < goal else "MISSES"
    print(f"  {label:<44} median {median:7.2f} ms   p95 {p95:7.2f} ms   ({verdict} < {goal} ms)")
    return median


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", default=os.path.join(root, "build", "zilo-devserver"))
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--data", help="reuse this data folder (generated on first use)")
    parser.add_argument("--rounds", type=int, default=200)
    args = parser.parse_args()

    own = args.data is None
    data = args.data or tempfile.mkdtemp(prefix="zilo-bench-")
    fresh = not os.path.exists(os.path.join(data, "devserver.sqlite"))
    proc, mail_port, id_port, wall = start(args.server, data, args.messages)
    try:
        print(f"zilo-devserver with {args.messages} messages in INBOX ({'generated now' if fresh else 'reused'})")
        if fresh:
            print(f"  generation to 'listening' (wall)            {wall:7.1f} s   (goal < 60 s)")
        token = sign_in(id_port)
        conn = http.client.HTTPConnection("127.0.0.1", mail_port)
        _, page = timed(conn, token, "/messages?folder=INBOX&limit=50&offset=0")
        total = page["total"]
        rng = random.Random(7)
        for path in ("/messages?folder=INBOX&limit=50&offset=0", "/search?q=budget&limit=50"):
            for _ in range(20):
                timed(conn, token, path)  # warm-up

        print(f"page requests (limit 50, {args.rounds} rounds each):")
        fixed = [0, total // 4, total // 2, (3 * total) // 4, max(0, total - 50)]
        medians = []
        for offset in fixed:
            samples = [timed(conn, token, f"/messages?folder=INBOX&limit=50&offset={offset}")[0]
                       for _ in range(args.rounds)]
            medians.append(summary(f"offset {offset}", samples, 10))
        samples = [timed(conn, token, f"/messages?folder=INBOX&limit=50&offset={rng.randrange(0, max(1, total - 50))}")[0]
                   for _ in range(args.rounds)]
        medians.append(summary("random offsets", samples, 10))

        print(f"searches (limit 50, {args.rounds} rounds each):")
        searches = [
            ("q=budget (common word)", "/search?q=budget&limit=50"),
            ("q=release notes (two words)", "/search?q=release%20notes&limit=50"),
            ("q=pri (prefix, people)", "/search?q=pri&limit=50"),
            ("q=panorama (rare word)", "/search?q=panorama&limit=50"),
            ("q=budget&folder=INBOX&unread=true", "/search?q=budget&folder=INBOX&unread=true&limit=50"),
            ("starred, all folders", "/search?folder=all&starred=true&limit=50"),
            ("hasAttachment, INBOX", "/search?folder=INBOX&hasAttachment=true&limit=50"),
        ]
        for label, path in searches:
            samples = [timed(conn, token, path)[0] for _ in range(args.rounds)]
            summary(label, samples, 50)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        err = proc.stderr.read()
        reported = re.search(r"generated in ([0-9.]+) s", err)
        if reported:
            print(f"generator's own report: {reported.group(1)} s for the demo mailbox")
        if own:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
