#!/usr/bin/env python3
"""Checks scripts/run.sh in a real browser (headless Chromium) as a user without a desktop meets it, driven through
the page as a person would, and that a run with a desktop serves nothing. Needs the win64 build (run.sh reuses it);
run.sh's home (its Wine prefix) is a fresh folder of this check's own.
    python3 rig/check_browser_run.py [SCREENSHOT.png]   also keeps the page's picture"""

import base64
import contextlib
import getpass
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import common
import sessions
import webdisplay

NAME = "browser run"
URL = "https://example.org/browser-run"
# Inside Tavo's client area at 96 DPI: the two empty fields within their borders, the middle of the Make button's
# caption, and the Exit button.
NAME_FIELD = (4, 16, 624, 20)
URL_FIELD = (4, 56, 624, 20)
MAKE_TEXT = (210, 88, 80, 16)
EXIT_BUTTON = (582, 95)
# Room for run.sh's 1024x768 screen at 1:1 beside noVNC's side bar.
BROWSER_WINDOW = (1224, 888)
CANVAS = "#noVNC_container canvas"
SERVERS = ("Xtigervnc", "Xvfb", "openbox", "websockify")
ADDRESS_LINE = r"^\s*(https?://\S+)$"


def fail(message):
    raise SystemExit(f"check-browser-run: FAIL: {message}")


def say(text):
    print(f"check-browser-run: {text}", flush=True)


wait_for = webdisplay.wait_for  # its Refused ends the check as a failure (main)


# ---- processes and ports -----------------------------------------------------


def processes_of_run(run_pid, prefix):
    """The run's processes: its descendants, the process groups they lead, and whatever runs with its Wine prefix
    (Wine's servers leave their parents)."""
    table = {process.pid: process for process in common.processes()}
    members, own_group = {run_pid}, os.getpgid(0)

    def joins(p):
        return p.pid not in members and (p.ppid in members or p.pgid != own_group and p.pgid in members)

    while grown := {p.pid for p in table.values() if joins(p)}:
        members |= grown
    marker = f"WINEPREFIX={prefix}\0".encode()
    members |= {pid for pid in table if marker in environ_of(pid)}
    return {pid: table[pid] for pid in members if pid in table}


def environ_of(pid):
    with contextlib.suppress(OSError), open(f"/proc/{pid}/environ", "rb") as file:
        return file.read()
    return b""


def ended_whole(run, recorded, port, display, what):
    """The run ends, and within seconds (Wine's processes die with their server, which run.sh waits for) none of its
    processes, its port or its display is left."""

    def still_alive():
        starts = {process.pid: process.start for process in common.processes()}
        return {pid: p.comm for pid, p in recorded.items() if starts.get(pid) == p.start}

    wait_for(f"run.sh ended after {what}", 60, run.ended)
    with contextlib.suppress(common.Refused):
        wait_for("", 10, lambda: not still_alive())
    if left := still_alive():
        fail(f"left running after {what}: {left}")
    if port in listening_ports():
        fail(f"port {port} still listening after {what}")
    if Path(f"/tmp/.X11-unix/X{display[1:]}").exists():
        fail(f"display {display} still there after {what}")
    say(f"{what} ended all {len(recorded)} processes of the run and freed port {port}")


def listeners():
    """(address:port, the line with its processes) of each listening TCP socket."""
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
    return [(line.split()[3], line) for line in out.splitlines()]


def listening_ports():
    return {int(address.rsplit(":", 1)[1]) for address, _ in listeners()}


# ---- the X display ---------------------------------------------------------

# The X authority file of each display of this check: its X server lets no one in without it.
AUTHORITY = {}


def x_env(display, **more):
    return dict(os.environ, DISPLAY=display, XAUTHORITY=AUTHORITY[display], **more)


def run_display(output):
    """The display run.sh printed, with its X authority noted."""
    found = re.search(r"virtual display (:\d+) \(X authority (\S+)\)", output)
    AUTHORITY[found.group(1)] = found.group(2)
    return found.group(1)


def lets_in_stranger(display):
    stranger = dict(os.environ, DISPLAY=display, XAUTHORITY="/dev/null")
    return subprocess.run(["xdpyinfo"], capture_output=True, env=stranger).returncode == 0


def x(display, *command):
    return subprocess.run(command, capture_output=True, text=True, env=x_env(display, LC_ALL="C.UTF-8")).stdout


def client_windows(display):
    """The top-level windows the window manager lists."""
    return re.findall(r"0x[0-9a-f]+", x(display, "xprop", "-root", "_NET_CLIENT_LIST"))


def managed_tavo(display):
    """(caption, frame extents, client rectangle) of Tavo's window that the window manager lists, or None."""
    for window in client_windows(display):
        props = x(display, "xprop", "-id", window, "WM_CLASS", "_NET_WM_NAME", "_NET_FRAME_EXTENTS")
        if '"tavo.exe"' not in props:
            continue
        caption = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
        extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
        info = x(display, "xwininfo", "-id", window)
        labels = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        numbers = [re.search(rf"{label}:\s+(-?\d+)", info) for label in labels]
        if caption and extents and all(numbers) and "IsViewable" in info:
            text = caption.group(1).replace("\\\\", "\\")
            return text, tuple(map(int, extents.groups())), tuple(int(n.group(1)) for n in numbers)
    return None


def tavo_window(display):
    return wait_for("Tavo's window under the window manager", 120, lambda: managed_tavo(display), 0.2)


def pixels(converter, data):
    """An image converted by a netpbm tool to binary PPM, as (width, height, RGB bytes)."""
    ppm = subprocess.run([converter], input=data, capture_output=True, check=True).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height, maxval = (int(group) for group in match.groups())
    samples = ppm[match.end() :]
    return width, height, samples[::2] if maxval > 255 else samples  # two bytes a sample, most significant first


def x_screen_pixels(display):
    """The X screen, read from the X server."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, env=x_env(display), check=True).stdout
    return pixels("xwdtopnm", xwd)


def crop(image, left, top, width, height):
    image_width, _, data = image
    rows = (((top + row) * image_width + left) * 3 for row in range(height))
    return b"".join(data[start : start + width * 3] for start in rows)


def spread(samples):
    mean = sum(samples) / len(samples)
    return (sum((p - mean) ** 2 for p in samples) / len(samples)) ** 0.5


# ---- the browser -----------------------------------------------------------


class Chromium:
    """Headless Chromium driven through the DevTools protocol on a pipe: no port."""

    def __init__(self, profile, width, height, trusted_key=None):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--remote-debugging-pipe", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}"]  # fmt: skip
        if trusted_key:  # a certificate of no known issuer, accepted for this key alone
            flags.append(f"--ignore-certificate-errors-spki-list={trusted_key}")

        def hand_pipes():  # the protocol's pipes are descriptors 3 and 4
            high = [os.dup(fd) for fd in (to_browser_read, from_browser_write)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        # Its home is the profile's folder too: nothing lands in the user's.
        self.process = subprocess.Popen(["/usr/bin/chromium", *flags, "about:blank"], preexec_fn=hand_pipes,
                                        pass_fds=(3, 4, to_browser_read, from_browser_write), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=str(profile)))  # fmt: skip
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer, self.next_id, self.session = b"", 0, None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                if not (chunk := os.read(self.from_browser, 1 << 16)):
                    fail(f"Chromium ended during {method}")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            fail(f"page script failed: {expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, clip=None):
        """The page's picture (PNG), or that of clip: (left, top, width, height)."""
        area = {"clip": {**dict(zip(("x", "y", "width", "height"), clip)), "scale": 1}} if clip else {}
        return base64.b64decode(self.call("Page.captureScreenshot", format="png", **area)["data"])

    def wait_still(self, what, condition, element):
        """Waits for a page condition with no animation of element (an expression) or its children running; not of the
        whole page: noVNC 1.6 (Debian 13) keeps a spinner turning in its hidden loading screen."""
        still = f"({condition}) && {element}.getAnimations({{subtree: true}}).length === 0"
        wait_for(what, 10, lambda: self.evaluate(still))

    def rectangle(self, selector):
        return self.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                             " return [r.x, r.y, r.width, r.height]; })()")  # fmt: skip

    def click(self, left, top):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=left, y=top, button="left", clickCount=1)

    def click_element(self, selector):
        left, top, width, height = self.rectangle(selector)
        if width <= 0 or height <= 0:
            fail(f"{selector} is not shown on the page")
        self.click(left + width / 2, top + height / 2)

    def key(self, key, code, key_code, text=None, control=False):
        """A key pressed and let go, inside Control held down if control (Ctrl+V)."""
        keys = [("Control", "ControlLeft", 17), (key, code, key_code)] if control else [(key, code, key_code)]
        down = [("rawKeyDown" if control else "keyDown", *k) for k in keys]
        for kind, name, its_code, number in down + [("keyUp", *k) for k in reversed(keys)]:
            typed = {"text": text} if text and kind == "keyDown" else {}
            self.call("Input.dispatchKeyEvent", type=kind, key=name, code=its_code, windowsVirtualKeyCode=number,
                      modifiers=2 if control else 0, **typed)  # fmt: skip

    def type(self, text):
        for char in text:
            if char != " " and not (char.isalpha() and char.islower()):
                raise ValueError(f"no key for {char!r}")
            self.key(char, "Space" if char == " " else f"Key{char.upper()}", ord(char.upper()), char)

    def close(self):
        with contextlib.suppress(SystemExit):
            self.call("Browser.close")
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


# ---- the run command -------------------------------------------------------


class RunCommand:
    """scripts/run.sh in a process group of its own, as in a terminal."""

    def __init__(self, home, display=None, arguments=()):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX", "XAUTHORITY")}
        env["HOME"] = str(home)
        if display:
            env.update(DISPLAY=display, XAUTHORITY=AUTHORITY[display])
        self.log = tempfile.TemporaryFile(dir=home)
        self.process = subprocess.Popen([os.path.join(common.ROOT, "scripts/run.sh"), *arguments], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)  # fmt: skip

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def ended(self):
        return self.process.poll() is not None

    def address(self, what):
        """The address run.sh printed; fails if it ended first."""
        ended = lambda: self.ended() and fail(f"run.sh ended:\n{self.output()}")
        return wait_for(what, 300, lambda: ended() or re.search(ADDRESS_LINE, self.output(), re.M)).group(1)

    def interrupt(self):
        os.killpg(self.process.pid, signal.SIGINT)

    def close(self):
        """Ends the run if it still goes: as a terminal's close would, then for good."""
        if not self.ended():
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def peek_vnc(port, origin):
    """What the page's server answers a local client that knows nothing of the run (on loopback any local user could
    be it): 'refused STATUS' to the WebSocket handshake with this Origin, or 'types N...', the VNC security types."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET /websockify HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                      f"Sec-WebSocket-Protocol: binary\r\nOrigin: {origin}\r\n\r\n").encode())  # fmt: skip
        stream = sock.makefile("rb")
        status = stream.readline().decode(errors="replace").strip()
        if " 101 " not in status + " ":
            return f"refused {status}"
        while stream.readline() not in (b"\r\n", b""):
            pass
        pending = b""

        def receive(count):  # the payloads of the server's (unmasked) frames
            nonlocal pending
            while len(pending) < count:
                length = stream.read(2)[1] & 0x7F
                if length == 126:
                    length = struct.unpack(">H", stream.read(2))[0]
                pending += stream.read(length)
            taken, pending = pending[:count], pending[count:]
            return taken

        version = receive(12)
        mask = os.urandom(4)
        sock.sendall(bytes([0x82, 0x80 | len(version)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(version)))
        return "types " + " ".join(str(t) for t in receive(receive(1)[0]))


def check_page_closed_to_others(port):
    """Another local user, or a page of another origin, gets no session."""
    foreign = peek_vnc(port, "http://evil.example")
    if not foreign.startswith("refused"):
        fail(f"the page's server took a connection from another origin: {foreign}")
    own_origin = peek_vnc(port, f"http://127.0.0.1:{port}")
    if own_origin.split() != ["types", "2"]:
        fail(f"the VNC server offers another local user {own_origin!r}, not only VNC authentication (2)")
    say(f"another origin refused ({foreign}); a client without it is asked for the password")


def check_served_run(home, prefix, screenshot_path):
    """run.sh without DISPLAY: its address and who it lets in, Tavo's window as the X server and the page show it, a
    shortcut made through the page, a second run on the prefix refused, and Ctrl+C ending it all."""
    with contextlib.ExitStack() as stack:
        run = stack.enter_context(contextlib.closing(RunCommand(home)))
        address = run.address("run.sh printed an address")
        display = run_display(run.output())
        port = int(re.match(r"http://127\.0\.0\.1:(\d+)/", address).group(1))
        say(f"address {address} (display {display})")
        if lets_in_stranger(display):
            fail(f"display {display} lets in a client without its X authority")
        if not re.search(r"[?&]password=[A-Za-z0-9]{8}(&|$)", address):
            fail(f"the address carries no password made for the run: {address}")
        check_page_closed_to_others(port)

        expected = f"Tavo - 作成場所 [C:\\users\\{getpass.getuser()}\\Favorites]"
        caption, (left, right, top, bottom), (cx, cy, cw, ch) = tavo_window(display)
        if caption != expected:
            fail(f"caption {caption!r}, expected {expected!r}")
        if top < 10:
            fail(f"no title bar: frame extents {left, right, top, bottom}")
        screen_width, screen_height, _ = x_screen_pixels(display)
        frame = (cx - left, cy - top, cw + left + right, ch + top + bottom)
        if frame[0] < 0 or frame[1] < 0 or frame[0] + frame[2] > screen_width or frame[1] + frame[3] > screen_height:
            fail(f"the frame {frame} is not on the {screen_width}x{screen_height} screen")

        browser = stack.enter_context(contextlib.closing(Chromium(home / "chromium", *BROWSER_WINDOW)))
        browser.call("Page.navigate", url=address)
        connected = "document.documentElement?.classList.contains('noVNC_connected') === true"
        wait_for("noVNC connected", 30, lambda: browser.evaluate(connected))
        page_x, page_y, *shown = browser.rectangle(CANVAS)
        if shown != [screen_width, screen_height]:
            fail(f"the page shows the screen at {shown}, not 1:1 ({screen_width}x{screen_height})")

        def page_matches(rect, expected_pixels):
            shot = pixels("pngtopnm", browser.screenshot((page_x + rect[0], page_y + rect[1], rect[2], rect[3])))
            return sum(abs(p - q) for p, q in zip(shot[2], expected_pixels())) / len(shot[2]) < 6

        # The title bar as the X server has it, with the caption's text drawn.
        bar = (frame[0], frame[1], frame[2], top)
        x_bar = wait_for("the title bar drawn on the X server, not one flat colour", 20,
                         lambda: (lambda drawn: spread(drawn) >= 20 and drawn)(crop(x_screen_pixels(display), *bar)),
                         0.2)  # fmt: skip
        wait_for("the page's title bar matching the X server's", 20, lambda: page_matches(bar, lambda: x_bar), 0.2)

        # Wine gives keys to the window focused when they arrive: after each click wait, as a person does, until the
        # screen shows it (the empty field's caret, Make's text black, not grey). The caret blinks, and each look
        # reads the whole screen, slowly under load: looks may fall while it is off many times running.
        def shows_dark(rect):
            region = crop(x_screen_pixels(display), cx + rect[0], cy + rect[1], rect[2], rect[3])
            return any(max(region[i : i + 3]) < 80 for i in range(0, len(region), 3))

        browser.click(page_x + cx + 100, page_y + cy + 26)
        wait_for("the caret in the name field", 30, lambda: shows_dark(NAME_FIELD))
        browser.type(NAME)
        paste_through_clipboard_panel(browser, display)
        browser.click(page_x + cx + 100, page_y + cy + 66)
        wait_for("the caret in the URL field", 30, lambda: shows_dark(URL_FIELD))
        browser.key("v", "KeyV", 86, control=True)
        wait_for("Make enabled (its text black, not grey)", 10, lambda: shows_dark(MAKE_TEXT), 0.1)

        made = Path(prefix) / "drive_c/users" / getpass.getuser() / "Favorites" / f"{NAME}.url"
        browser.click(page_x + cx + 250, page_y + cy + 95)
        text = wait_for(f"{made} written", 20, lambda: made.exists() and made.read_bytes()).decode("utf-16")
        if f"URL={URL}" not in text:
            fail(f"{made} holds {text!r}, not the URL pasted")
        say(f"typed and pasted through the page: {made.name} holds URL={URL}")

        # The box that reports it, answered with Enter through the page.
        wait_for("the box after Make", 20, lambda: len(client_windows(display)) == 2, 0.1)
        browser.key("Enter", "Enter", 13, "\r")
        wait_for("the box closed by Enter", 20, lambda: len(client_windows(display)) == 1, 0.1)
        wait_for("the page's picture of Tavo matching the X server's", 20,
                 lambda: page_matches(frame, lambda: crop(x_screen_pixels(display), *frame)), 0.2)  # fmt: skip
        if screenshot_path:
            Path(screenshot_path).write_bytes(browser.screenshot())
            say(f"page screenshot {screenshot_path}")

        second = RunCommand(home)
        wait_for("a second run.sh on the same prefix ending", 60, second.ended)
        if second.process.returncode == 0 or "already runs" not in second.output():
            fail(f"a second run.sh on the same prefix: exit {second.process.returncode}:\n{second.output()}")
        if managed_tavo(display) is None:
            fail("the second run.sh ended the first one's Tavo")

        recorded = processes_of_run(run.process.pid, prefix)
        names = {process.comm for process in recorded.values()}
        if missing := [server for server in ("Xtigervnc", "openbox", "websockify") if server not in names]:
            fail(f"no {missing[0]} among the run's processes: {sorted(names)}")
        if port not in listening_ports():
            fail(f"nothing listens on port {port}")
        run.interrupt()
        ended_whole(run, recorded, port, display, "Ctrl+C")


def paste_through_clipboard_panel(browser, display):
    """The URL into noVNC's clipboard panel, which sends it to the X clipboard."""
    bar, panel = "document.getElementById('noVNC_control_bar')", "document.getElementById('noVNC_clipboard')"
    open_bar = f"{bar}.classList.contains('noVNC_open')"
    if not browser.evaluate(open_bar):
        browser.click_element("#noVNC_control_bar_handle")
    browser.wait_still("noVNC's control bar open", open_bar, bar)
    browser.click_element("#noVNC_clipboard_button")
    browser.wait_still("the clipboard panel open", f"{panel}.classList.contains('noVNC_open')", panel)
    # noVNC 1.6 (Debian 13) has no Clear button; its box starts empty.
    if browser.evaluate("document.getElementById('noVNC_clipboard_clear_button') !== null"):
        browser.click_element("#noVNC_clipboard_clear_button")
    browser.click_element("#noVNC_clipboard_text")
    empty = "document.activeElement.id === 'noVNC_clipboard_text' && document.activeElement.value === ''"
    wait_for("the clipboard text box focused and empty", 10, lambda: browser.evaluate(empty))
    browser.call("Input.insertText", text=URL)
    browser.click_element("#noVNC_clipboard_button")  # leaving the text box sends it
    browser.wait_still("the clipboard panel closed", f"!{panel}.classList.contains('noVNC_open')", panel)
    wait_for("the X clipboard holding the URL", 10, lambda: x(display, "xclip", "-o", "-selection", "clipboard") == URL)


def check_tls_only(host, port, printed_fingerprint):
    """The page's server speaks TLS alone, with the certificate whose fingerprint run.sh printed; returns the base64
    SHA-256 of its public key, for the browser to accept that key alone."""
    with socket.create_connection((host, port), timeout=10) as plain:
        plain.sendall(b"GET /vnc.html HTTP/1.1\r\nHost: x\r\n\r\n")
        try:
            answer = plain.recv(64)
        except OSError:
            answer = b""
        if answer.startswith(b"HTTP/"):
            fail(f"the --listen server answered plain HTTP: {answer!r}")
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection((host, port), timeout=10) as raw, context.wrap_socket(raw) as tls:
        certificate = tls.getpeercert(binary_form=True)
    served = hashlib.sha256(certificate).hexdigest().upper()
    if served != printed_fingerprint.replace(":", "").upper():
        fail(f"the served certificate's fingerprint {served} is not the printed {printed_fingerprint}")
    pem = ssl.DER_cert_to_PEM_cert(certificate).encode()
    key = subprocess.run(["openssl", "x509", "-noout", "-pubkey"], input=pem, capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, capture_output=True, check=True)
    say("--listen serves TLS alone, with the certificate whose fingerprint it printed")
    return base64.b64encode(hashlib.sha256(der.stdout).digest()).decode()


def check_password_run(home, prefix):
    """--listen ADDRESS serves there only, and the page needs the printed password; 127.0.0.2 (loopback still) stands
    for another interface."""
    with contextlib.ExitStack() as stack:
        run = stack.enter_context(contextlib.closing(RunCommand(home, arguments=("--listen", "127.0.0.2"))))
        address = run.address("run.sh --listen printed an address")
        password = re.search(r"password \(shown only here\): (\S+)", run.output())
        fingerprint = re.search(r"SHA-256 fingerprint: (\S+)", run.output())
        if not address.startswith("https://127.0.0.2:") or not password or not fingerprint:
            fail(f"run.sh --listen 127.0.0.2 printed:\n{run.output()}")
        port = int(address.split(":")[2].split("/")[0])
        trusted_key = check_tls_only("127.0.0.2", port, fingerprint.group(1))
        served = [address for address, _ in listeners() if address.endswith(f":{port}")]
        if served != [f"127.0.0.2:{port}"]:
            fail(f"run.sh --listen 127.0.0.2 listens on {served}")
        browser = Chromium(home / "chromium-password", *BROWSER_WINDOW, trusted_key=trusted_key)
        stack.enter_context(contextlib.closing(browser))
        browser.call("Page.navigate", url=address)
        dialog = "document.getElementById('noVNC_credentials_dlg')"
        browser.wait_still("the page asking for the password", f"{dialog}?.classList.contains('noVNC_open') === true",
                           dialog)  # fmt: skip
        connected = "document.documentElement.classList.contains('noVNC_connected')"
        if browser.evaluate(connected):
            fail("connected without the password")
        browser.click_element("#noVNC_password_input")
        browser.call("Input.insertText", text=password.group(1))
        browser.click_element("#noVNC_credentials_button")
        browser.wait_still("connected with the password", f"{connected} && !{dialog}.classList.contains('noVNC_open')",
                           dialog)  # fmt: skip
        say(f"--listen 127.0.0.2 served {address} with the password it printed")

        display = run_display(run.output())
        _, _, (cx, cy, _, _) = tavo_window(display)
        page_x, page_y, _, _ = browser.rectangle(CANVAS)
        recorded = processes_of_run(run.process.pid, prefix)
        browser.click(page_x + cx + EXIT_BUTTON[0], page_y + cy + EXIT_BUTTON[1])
        ended_whole(run, recorded, port, display, "closing Tavo in the page")


def wineserver(prefix, step):
    subprocess.run(["wineserver", step], env=dict(os.environ, WINEPREFIX=str(prefix)), stderr=subprocess.DEVNULL)


def check_desktop_run(home, prefix):
    """run.sh with DISPLAY set (an Xvfb of this check) shows Tavo there and starts no server, listens on no port."""
    with contextlib.ExitStack() as stack:
        # Closed to every client without this check's cookie, as the rig's other displays.
        environment = {"XAUTHORITY": sessions.write_authority(home)}
        stack.enter_context(sessions.x_server("xvfb", home, environment))
        display = environment["DISPLAY"]
        AUTHORITY[display] = environment["XAUTHORITY"]
        if lets_in_stranger(display):
            fail(f"the desktop display {display} let in a client without its cookie")
        ports_before = listening_ports()
        run = RunCommand(home, display)
        stack.callback(wineserver, prefix, "-w")
        stack.callback(run.close)
        stack.callback(wineserver, prefix, "-k")

        def tavo_shown():
            if run.ended():
                fail(f"run.sh ended:\n{run.output()}")
            return "Tavo - " in x(display, "xwininfo", "-root", "-tree")

        wait_for("Tavo's window on the desktop", 120, tavo_shown, 0.2)
        recorded = processes_of_run(run.process.pid, prefix)
        if servers := sorted({process.comm for process in recorded.values()} & set(SERVERS)):
            fail(f"a run with a desktop started {servers}")
        its_own = [line for _, line in listeners() if any(f"pid={pid}," in line for pid in recorded)]
        if its_own or listening_ports() - ports_before:
            fail(f"a run with a desktop listens: {its_own or listening_ports() - ports_before}")
        if "http://" in run.output():
            fail(f"a run with a desktop printed an address:\n{run.output()}")
        say(f"with DISPLAY={display} Tavo opened there, and no server started")
        wineserver(prefix, "-k")  # ends the run as closing Tavo would
        wait_for("run.sh ended with Tavo", 30, run.ended)


# Where Wine's menu builder puts the menu entries and file associations of a prefix's programs and file types.
DESKTOP_PLACES = (".local/share/applications", ".local/share/mime", ".local/share/desktop-directories", ".config/menus")


def check_no_desktop_entries(home):
    """Wine's menu builder is off: no menu entry or file association in the home after the runs, nor the folders for
    them (which it makes alone on a machine without a desktop's file types)."""
    made = sorted(str(path.relative_to(home)) for place in DESKTOP_PLACES if (home / place).exists()
                  for path in [home / place, *(home / place).rglob("*")])  # fmt: skip
    if made:
        fail(f"run.sh's Wine added {len(made)} desktop entries and their folders to the home: {made[:6]}")
    say("no menu entry or file association of Wine's in the home")


def main(arguments):
    screenshot_path = os.path.abspath(arguments[0]) if arguments else None
    common.exit_on_signals()
    home = Path(tempfile.mkdtemp(prefix="tavo-browser-run.", dir="/tmp"))
    prefix = home / ".local/share/tavo/wine"
    # Wine's server folder and the sound library's runtime folders, left behind in TMPDIR: in this home, which goes
    # (where the Wine takes TMPDIR; else in the sandbox's own /tmp).
    if common.release().host_wine_takes_tmpdir:
        os.mkdir(home / "tmp", 0o700)
        os.environ["TMPDIR"] = str(home / "tmp")
    started = time.monotonic()
    try:
        check_served_run(home, prefix, screenshot_path)
        check_password_run(home, prefix)
        check_desktop_run(home, prefix)
        check_no_desktop_entries(home)
    except common.Refused as error:
        fail(error)
    finally:
        wineserver(prefix, "-k")
        wineserver(prefix, "-w")
        shutil.rmtree(home, ignore_errors=True)
    say(f"passed in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main(sys.argv[1:])
