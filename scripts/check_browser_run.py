#!/usr/bin/env python3
"""Checks scripts/run.sh as a user without a desktop meets it, and that a run
with a desktop serves nothing:
   check_browser_run.py HOME [SCREENSHOT.png]
1. run.sh without DISPLAY prints an address, which carries a password made
   for the run; another origin's page is refused, and another local user is
   asked for the VNC password; headless Chromium opens it.
2. On run.sh's X display, read from the X server: Tavo's window is managed by
   a window manager, has a title bar, carries the creation place in its
   caption, and lies on the screen the page shows; the page's picture of the
   title bar matches the X server's pixels there.
3. Through the page, as a person would: a click into the name field and keys
   type the name; the URL goes in through noVNC's clipboard panel and Ctrl+V; a click on Make writes
   NAME.url with that URL into the creation place, and Enter closes the box.
4. A second run.sh on the same Wine prefix says so and ends, leaving the first.
   Ctrl+C (SIGINT to run.sh's process group, as a terminal sends it) ends every
   process of the run and frees its port.
5. run.sh --listen ADDRESS serves there only, over TLS alone with the
   certificate whose fingerprint it printed, and the page needs the password
   it printed; closing Tavo there (its Exit button) ends the run as Ctrl+C does.
6. run.sh with DISPLAY set (an Xvfb of this check) shows Tavo there and starts
   no server: no X, VNC or web server, no window manager, no listening port.
7. None of these runs left a menu entry or file association of Wine's in the
   home (winemenubuilder off).
HOME is a fresh folder: run.sh's Wine prefix goes under it."""
import base64
import getpass
import hashlib
import json
import os
import re
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NAME = "browser run"
URL = "https://example.org/browser-run"
# Inside Tavo's client area at 96 DPI: the two empty fields within their
# borders, and the middle of the Make button where its caption is drawn.
NAME_FIELD = (4, 16, 624, 20)
URL_FIELD = (4, 56, 624, 20)
MAKE_TEXT = (210, 88, 80, 16)
EXIT_BUTTON = (582, 95)
# Room for run.sh's 1024x768 screen at 1:1 beside noVNC's side bar.
BROWSER_WINDOW = (1224, 888)
SERVERS = ("Xtigervnc", "Xvfb", "openbox", "websockify")


def fail(message):
    raise SystemExit(f"check-browser-run: FAIL: {message}")


def wait_for(what, seconds, probe, interval=0.05):
    """Polls probe until it returns a true value; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"{what} (waited {seconds} s)")
        time.sleep(interval)


# ---- processes -------------------------------------------------------------

def proc_table():
    """pid -> (parent pid, process group, start time, name, environment)."""
    table = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            environ = (entry / "environ").read_bytes()
        except OSError:
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        table[int(entry.name)] = (int(fields[1]), int(fields[2]), fields[19], name, environ)
    return table


def processes_of_run(run_pid, prefix):
    """The run's processes: its descendants, the process groups they lead, and
    whatever runs with its Wine prefix (Wine's servers leave their parents)."""
    table = proc_table()
    members = {run_pid}
    grew = True
    while grew:
        grew = False
        for pid, (ppid, pgid, *_rest) in table.items():
            if pid not in members and (ppid in members or pgid in members - {os.getpgid(0)}):
                members.add(pid)
                grew = True
    marker = b"WINEPREFIX=" + str(prefix).encode() + b"\0"
    members |= {pid for pid, row in table.items() if marker in row[4]}
    return {pid: table[pid] for pid in members if pid in table}


def still_alive(recorded):
    table = proc_table()
    return {pid: row[3] for pid, row in recorded.items() if pid in table and table[pid][2] == row[2]}


def listening_ports():
    out = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True, check=True).stdout
    return {int(line.split()[3].rsplit(":", 1)[1]) for line in out.splitlines()}


def listening_ports_of(pids):
    out = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if any(f"pid={pid}," in line for pid in pids)]


# ---- the X display ---------------------------------------------------------

# The X authority file of each display that run.sh started: its X server lets
# no one in without it.
AUTHORITY = {}


def x_env(display, **more):
    env = dict(os.environ, DISPLAY=display, **more)
    if display in AUTHORITY:
        env["XAUTHORITY"] = AUTHORITY[display]
    return env


def write_x_authority(path):
    """An authority file with a fresh cookie for any display number (family
    "wild"), readable by its owner alone; for an X server's -auth."""
    def field(data):
        return struct.pack(">H", len(data)) + data
    entry = struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(os.urandom(16))
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(descriptor, entry)
    os.close(descriptor)
    return str(path)


def run_display(output):
    """The display run.sh printed, with its X authority noted."""
    found = re.search(r"virtual display (:\d+) \(X authority (\S+)\)", output)
    AUTHORITY[found.group(1)] = found.group(2)
    return found.group(1)


def x(display, *command):
    env = x_env(display, LC_ALL="C.UTF-8")
    return subprocess.run(command, capture_output=True, text=True, env=env).stdout


def client_windows(display):
    """The top-level windows the window manager lists."""
    return re.findall(r"0x[0-9a-f]+", x(display, "xprop", "-root", "_NET_CLIENT_LIST"))


def managed_tavo(display):
    """(caption, frame extents, client rectangle) of Tavo's window that the
    window manager lists, or None."""
    for window in client_windows(display):
        props = x(display, "xprop", "-id", window, "WM_CLASS", "_NET_WM_NAME", "_NET_FRAME_EXTENTS")
        if '"tavo.exe"' not in props:
            continue
        caption = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
        extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
        info = x(display, "xwininfo", "-id", window)
        numbers = [re.search(rf"{label}:\s+(-?\d+)", info) for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        if not caption or not extents or not all(numbers) or "IsViewable" not in info:
            continue
        text = caption.group(1).replace("\\\\", "\\")
        return text, tuple(map(int, extents.groups())), tuple(int(n.group(1)) for n in numbers)
    return None


def x_screen_pixels(display):
    """The X screen as (width, height, RGB bytes), read from the X server."""
    env = x_env(display)
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, env=env, check=True).stdout
    ppm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    width, height, maxval = (int(group) for group in match.groups())
    samples = ppm[match.end() :]
    if maxval > 255:  # two bytes a sample, most significant first
        samples = samples[::2]
    return width, height, samples


def crop(image, left, top, width, height):
    image_width, _, pixels = image
    return b"".join(pixels[((top + row) * image_width + left) * 3 : ((top + row) * image_width + left + width) * 3] for row in range(height))


def png_rgb(data):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what Chromium writes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    offset, chunks, idat = 8, {}, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset : offset + 8])
        body = data[offset + 8 : offset + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1 : (row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    rgb = b"".join(rows)
    if channels == 4:
        rgb = bytes(v for i, v in enumerate(rgb) if i % 4 != 3)
    return width, height, rgb


def mean_difference(a, b):
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)


def spread(pixels):
    mean = sum(pixels) / len(pixels)
    return (sum((p - mean) ** 2 for p in pixels) / len(pixels)) ** 0.5


# ---- the browser -----------------------------------------------------------

class Chromium:
    """Headless Chromium driven through the DevTools protocol on a pipe: no port."""

    def __init__(self, profile, width, height, trusted_key=None):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        pipes = (to_browser_read, from_browser_write)

        def hand_pipes():
            high = [os.dup(fd) for fd in pipes]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--remote-debugging-pipe", f"--user-data-dir={profile}", f"--window-size={width},{height}",
                 "about:blank"]
        if trusted_key:
            # A certificate of no known issuer, accepted for this key alone.
            flags.insert(0, f"--ignore-certificate-errors-spki-list={trusted_key}")
        # Its home is the profile's folder too: nothing lands in the user's.
        env = dict(os.environ, HOME=str(profile))
        self.process = subprocess.Popen(["/usr/bin/chromium", *flags], preexec_fn=hand_pipes, pass_fds=(3, 4) + pipes,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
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
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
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

    def screenshot(self, left=None, top=None, width=None, height=None):
        params = {"format": "png"}
        if left is not None:
            params["clip"] = {"x": left, "y": top, "width": width, "height": height, "scale": 1}
        return base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])

    def wait_still(self, what, condition, element):
        """Waits for a page condition to hold with no animation of ELEMENT (an
        expression) or its children running. Not of the whole page: noVNC 1.6
        (Debian 13) keeps a spinner turning in its hidden loading screen."""
        wait_for(what, 10, lambda: self.evaluate(f"({condition}) && {element}.getAnimations({{subtree: true}}).length === 0"))

    def click(self, left, top):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=left, y=top, button="left", clickCount=1)

    def click_element(self, selector):
        rect = self.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                             " return [r.x, r.y, r.width, r.height]; })()")
        if rect[2] <= 0 or rect[3] <= 0:
            fail(f"{selector} is not shown on the page")
        self.click(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2)

    def key(self, key, code, key_code, text=None, modifiers=0):
        down = {"type": "keyDown", "key": key, "code": code, "windowsVirtualKeyCode": key_code, "modifiers": modifiers}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=key_code, modifiers=modifiers)

    MODIFIERS = {"Control": ("ControlLeft", 17, 2)}

    def chord(self, modifier, key, code, key_code):
        """KEY pressed while MODIFIER is held down (Ctrl+V)."""
        modifier_code, modifier_key_code, flag = self.MODIFIERS[modifier]
        held = {"key": modifier, "code": modifier_code, "windowsVirtualKeyCode": modifier_key_code, "modifiers": flag}
        pressed = {"key": key, "code": code, "windowsVirtualKeyCode": key_code, "modifiers": flag}
        for kind, event in (("rawKeyDown", held), ("rawKeyDown", pressed), ("keyUp", pressed), ("keyUp", held)):
            self.call("Input.dispatchKeyEvent", type=kind, **event)

    def type(self, text):
        for char in text:
            if char == " ":
                self.key(" ", "Space", 32, " ")
            elif char.isalpha() and char.islower():
                self.key(char, f"Key{char.upper()}", ord(char.upper()), char)
            else:
                raise ValueError(f"no key for {char!r}")

    def close(self):
        try:
            self.call("Browser.close")
        except SystemExit:
            pass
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
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX")}
        env["HOME"] = str(home)
        env.pop("XAUTHORITY", None)
        if display:
            env["DISPLAY"] = display
            if display in AUTHORITY:
                env["XAUTHORITY"] = AUTHORITY[display]
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["bash", str(ROOT / "scripts/run.sh"), *arguments], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def ended(self):
        return self.process.poll() is not None

    def interrupt(self):
        os.killpg(self.process.pid, signal.SIGINT)

    def stop(self):
        """Ends the run if it still goes: as a terminal's close would, then for good."""
        if self.ended():
            return
        self.process.terminate()
        self.wait_or_kill()

    def wait_or_kill(self, seconds=30):
        """Waits for the run to end; kills all of it after SECONDS."""
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


# A WebSocket client for one look at the VNC server behind the page: the
# handshake with a given Origin, then the security types the server offers.
# It knows nothing of the run: what it gets, any local user gets (the server
# cannot tell them apart on loopback).
VNC_PEEK = r"""
import base64, os, socket, struct, sys
port, origin = int(sys.argv[1]), sys.argv[2]
sock = socket.create_connection(("127.0.0.1", port), timeout=10)
key = base64.b64encode(os.urandom(16)).decode()
sock.sendall((f"GET /websockify HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
              f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
              f"Sec-WebSocket-Protocol: binary\r\nOrigin: {origin}\r\n\r\n").encode())
head = b""
while b"\r\n\r\n" not in head:
    chunk = sock.recv(1)
    if not chunk:
        break
    head += chunk
status = head.split(b"\r\n", 1)[0].decode(errors="replace")
if " 101 " not in status + " ":
    print("refused", status)
    sys.exit(0)
pending = b""
def receive(count):
    global pending
    while len(pending) < count:
        first, second = sock.recv(1), sock.recv(1)
        length = second[0] & 0x7F
        if length == 126:
            length = struct.unpack(">H", sock.recv(2))[0]
        data = b""
        while len(data) < length:
            data += sock.recv(length - len(data))
        pending += data
    taken, pending = pending[:count], pending[count:]
    return taken
def send(data):
    mask = os.urandom(4)
    sock.sendall(bytes([0x82, 0x80 | len(data)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
version = receive(12)
send(version)
count = receive(1)[0]
print("types", " ".join(str(t) for t in receive(count)))
"""


def peek_vnc(port, origin):
    """What the page's server answers a local client without the run's
    password: 'refused STATUS', or 'types N...' (the VNC security types
    offered)."""
    out = subprocess.run(["python3", "-c", VNC_PEEK, str(port), origin], capture_output=True, text=True, timeout=30,
                         cwd="/", env={"PATH": os.environ["PATH"]})
    if out.returncode != 0:
        fail(f"the look at the page's server failed: {out.stderr}")
    return out.stdout.strip()


def check_page_closed_to_others(port):
    """Another local user, or a page of another origin, gets no session."""
    foreign = peek_vnc(port, "http://evil.example")
    if not foreign.startswith("refused"):
        fail(f"the page's server took a connection from another origin: {foreign}")
    own_origin = peek_vnc(port, f"http://127.0.0.1:{port}")
    if not own_origin.startswith("types") or own_origin.split()[1:] != ["2"]:
        fail(f"the VNC server offers another local user {own_origin!r}, not only VNC authentication (2)")
    print(f"check-browser-run: another origin refused ({foreign}); a client without it is asked for the password")


def check_served_run(home, prefix, screenshot_path):
    run = RunCommand(home)
    browser = None
    try:
        address = wait_for("run.sh printed an address", 300,
                           lambda: run.ended() and fail(f"run.sh ended:\n{run.output()}")
                           or re.search(r"^\s*(http://\S+)$", run.output(), re.M))
        address = address.group(1)
        display = run_display(run.output())
        port = int(re.match(r"http://127\.0\.0\.1:(\d+)/", address).group(1))
        print(f"check-browser-run: address {address} (display {display})")
        stranger = subprocess.run(["xdpyinfo"], capture_output=True, env=dict(os.environ, DISPLAY=display, XAUTHORITY="/dev/null"))
        if stranger.returncode == 0:
            fail(f"display {display} lets in a client without its X authority")
        if not re.search(r"[?&]password=[A-Za-z0-9]{8}(&|$)", address):
            fail(f"the address carries no password made for the run: {address}")
        check_page_closed_to_others(port)

        expected = f"Tavo - 作成場所 [C:\\users\\{getpass.getuser()}\\Favorites]"
        caption, (left, right, top, bottom), (cx, cy, cw, ch) = wait_for(
            "Tavo's window under the window manager", 120, lambda: managed_tavo(display), 0.2)
        if caption != expected:
            fail(f"caption {caption!r}, expected {expected!r}")
        if top < 10:
            fail(f"no title bar: frame extents {left, right, top, bottom}")
        screen_width, screen_height, _ = x_screen_pixels(display)
        frame = (cx - left, cy - top, cw + left + right, ch + top + bottom)
        if frame[0] < 0 or frame[1] < 0 or frame[0] + frame[2] > screen_width or frame[1] + frame[3] > screen_height:
            fail(f"the frame {frame} is not on the {screen_width}x{screen_height} screen")

        profile = home / "chromium"
        browser = Chromium(profile, *BROWSER_WINDOW)
        browser.call("Page.navigate", url=address)
        wait_for("noVNC connected", 30,
                 lambda: browser.evaluate("document.documentElement?.classList.contains('noVNC_connected') === true"))
        canvas = browser.evaluate("(() => { const r = document.querySelector('#noVNC_container canvas')"
                                  ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()")
        if canvas[2:] != [screen_width, screen_height]:
            fail(f"the page shows the screen at {canvas[2:]}, not 1:1 ({screen_width}x{screen_height})")
        page_x, page_y = canvas[0], canvas[1]

        # The title bar as the X server has it, with the caption's text drawn.
        bar = (frame[0], frame[1], frame[2], top)
        x_bar = wait_for("the title bar drawn on the X server, not one flat colour", 20,
                         lambda: (lambda pixels: spread(pixels) >= 20 and pixels)(crop(x_screen_pixels(display), *bar)), 0.2)

        def page_matches():
            shot = png_rgb(browser.screenshot(page_x + bar[0], page_y + bar[1], bar[2], bar[3]))
            return mean_difference(shot[2], x_bar) < 6

        wait_for("the page's title bar matching the X server's", 20, page_matches, 0.2)

        # Wine gives keys to the window that has the focus when they arrive, so
        # after each click wait, as a person does, until the screen shows it.
        def shows_dark(rect):
            region = crop(x_screen_pixels(display), cx + rect[0], cy + rect[1], rect[2], rect[3])
            return any(max(region[i : i + 3]) < 80 for i in range(0, len(region), 3))

        # Type the name into the name field (the empty field's caret shows it has the focus).
        browser.click(page_x + cx + 100, page_y + cy + 26)
        wait_for("the caret in the name field", 10, lambda: shows_dark(NAME_FIELD), 0.05)
        browser.type(NAME)
        clipboard_text = "document.getElementById('noVNC_clipboard_text').value"
        # The URL through the clipboard panel, pasted with Ctrl+V.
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
        wait_for("the clipboard text box focused and empty", 10,
                 lambda: browser.evaluate(f"document.activeElement.id === 'noVNC_clipboard_text' && {clipboard_text} === ''"))
        browser.call("Input.insertText", text=URL)
        browser.click_element("#noVNC_clipboard_button")  # leaving the text box sends it
        browser.wait_still("the clipboard panel closed", f"!{panel}.classList.contains('noVNC_open')", panel)
        wait_for("the X clipboard holding the URL", 10,
                 lambda: x(display, "xclip", "-o", "-selection", "clipboard") == URL)
        browser.click(page_x + cx + 100, page_y + cy + 66)
        wait_for("the caret in the URL field", 10, lambda: shows_dark(URL_FIELD), 0.05)
        browser.chord("Control", "v", "KeyV", 86)
        wait_for("Make enabled (its text black, not grey)", 10, lambda: shows_dark(MAKE_TEXT), 0.1)

        made = Path(prefix) / "drive_c/users" / getpass.getuser() / "Favorites" / f"{NAME}.url"
        browser.click(page_x + cx + 250, page_y + cy + 95)
        content = wait_for(f"{made} written", 20, lambda: made.exists() and made.read_bytes())
        text = content.decode("utf-16")
        if f"URL={URL}" not in text:
            fail(f"{made} holds {text!r}, not the URL pasted")
        print(f"check-browser-run: typed and pasted through the page: {made.name} holds URL={URL}")

        # The box that reports it, answered with Enter through the page.
        wait_for("the box after Make", 20, lambda: len(client_windows(display)) == 2, 0.1)
        browser.key("Enter", "Enter", 13, "\r")
        wait_for("the box closed by Enter", 20, lambda: len(client_windows(display)) == 1, 0.1)
        whole = (frame[0], frame[1], frame[2], frame[3])

        def window_matches():
            shot = png_rgb(browser.screenshot(page_x + whole[0], page_y + whole[1], whole[2], whole[3]))
            return mean_difference(shot[2], crop(x_screen_pixels(display), *whole)) < 6

        wait_for("the page's picture of Tavo matching the X server's", 20, window_matches, 0.2)
        if screenshot_path:
            Path(screenshot_path).write_bytes(browser.screenshot())
            print(f"check-browser-run: page screenshot {screenshot_path}")

        # A second run on the same prefix says so and leaves the first alone.
        second = RunCommand(home)
        wait_for("a second run.sh on the same prefix ending", 60, second.ended)
        if second.process.returncode == 0 or "already runs" not in second.output():
            fail(f"a second run.sh on the same prefix: exit {second.process.returncode}:\n{second.output()}")
        if managed_tavo(display) is None:
            fail("the second run.sh ended the first one's Tavo")

        recorded = processes_of_run(run.process.pid, prefix)
        names = {row[3] for row in recorded.values()}
        for server in ("Xtigervnc", "openbox", "websockify"):
            if server not in names:
                fail(f"no {server} among the run's processes: {sorted(names)}")
        if port not in listening_ports():
            fail(f"nothing listens on port {port}")
        run.interrupt()
        wait_for("run.sh ended after Ctrl+C", 60, run.ended)
        left_over = wait_for_nothing_left(recorded)
        if left_over:
            fail(f"left running after Ctrl+C: {left_over}")
        if port in listening_ports():
            fail(f"port {port} still listening after Ctrl+C")
        if Path(f"/tmp/.X11-unix/X{display[1:]}").exists():
            fail(f"display {display} still there after Ctrl+C")
        print(f"check-browser-run: Ctrl+C ended all {len(recorded)} processes of the run and freed port {port}")
    finally:
        if browser:
            browser.close()
        run.stop()


def wait_for_nothing_left(recorded):
    """Processes of the run that remain a few seconds after it ended (Wine's
    processes die with their server, which run.sh waits for)."""
    deadline = time.monotonic() + 10
    while still_alive(recorded) and time.monotonic() < deadline:
        time.sleep(0.05)
    return still_alive(recorded)


def check_tls_only(host, port, printed_fingerprint):
    """The page's server speaks TLS alone, with the certificate whose
    fingerprint run.sh printed; returns the base64 SHA-256 of its public key
    (for the browser to accept that key alone)."""
    with socket.create_connection((host, port), timeout=10) as plain:
        plain.sendall(b"GET /vnc.html HTTP/1.1\r\nHost: x\r\n\r\n")
        plain.settimeout(10)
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
    public_key = subprocess.run(["openssl", "x509", "-noout", "-pubkey"], input=pem, capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public_key, capture_output=True, check=True).stdout
    print("check-browser-run: --listen serves TLS alone, with the certificate whose fingerprint it printed")
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def check_password_run(home, prefix):
    """--listen ADDRESS serves there only, and the page needs the password
    printed; 127.0.0.2 (loopback still) stands for another interface."""
    run = RunCommand(home, arguments=("--listen", "127.0.0.2"))
    browser = None
    try:
        address = wait_for("run.sh --listen printed an address", 120,
                           lambda: run.ended() and fail(f"run.sh ended:\n{run.output()}")
                           or re.search(r"^\s*(https?://\S+)$", run.output(), re.M)).group(1)
        password = re.search(r"password \(shown only here\): (\S+)", run.output())
        fingerprint = re.search(r"SHA-256 fingerprint: (\S+)", run.output())
        if not address.startswith("https://127.0.0.2:") or not password or not fingerprint:
            fail(f"run.sh --listen 127.0.0.2 printed:\n{run.output()}")
        port = int(address.split(":")[2].split("/")[0])
        trusted_key = check_tls_only("127.0.0.2", port, fingerprint.group(1))
        listeners = [line.split()[3] for line in subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout.splitlines()
                     if line.split()[3].endswith(f":{port}")]
        if listeners != [f"127.0.0.2:{port}"]:
            fail(f"run.sh --listen 127.0.0.2 listens on {listeners}")
        browser = Chromium(home / "chromium-password", *BROWSER_WINDOW, trusted_key=trusted_key)
        browser.call("Page.navigate", url=address)
        dialog = "document.getElementById('noVNC_credentials_dlg')"
        browser.wait_still("the page asking for the password", f"{dialog}?.classList.contains('noVNC_open') === true", dialog)
        if browser.evaluate("document.documentElement.classList.contains('noVNC_connected')"):
            fail("connected without the password")
        browser.click_element("#noVNC_password_input")
        browser.call("Input.insertText", text=password.group(1))
        browser.click_element("#noVNC_credentials_button")
        browser.wait_still("connected with the password",
                           f"document.documentElement.classList.contains('noVNC_connected') && !{dialog}.classList.contains('noVNC_open')",
                           dialog)
        print(f"check-browser-run: --listen 127.0.0.2 served {address} with the password it printed")

        # Closing Tavo (its Exit button, clicked in the page) ends the run.
        display = run_display(run.output())
        _, _, (cx, cy, _, _) = wait_for("Tavo's window under the window manager", 120, lambda: managed_tavo(display), 0.2)
        canvas = browser.evaluate("(() => { const r = document.querySelector('#noVNC_container canvas')"
                                  ".getBoundingClientRect(); return [r.x, r.y]; })()")
        recorded = processes_of_run(run.process.pid, prefix)
        browser.click(canvas[0] + cx + EXIT_BUTTON[0], canvas[1] + cy + EXIT_BUTTON[1])
        wait_for("run.sh ended with Tavo closed in the page", 60, run.ended)
        left_over = wait_for_nothing_left(recorded)
        if left_over:
            fail(f"left running after Tavo was closed: {left_over}")
        if port in listening_ports():
            fail(f"port {port} still listening after Tavo was closed")
        print(f"check-browser-run: closing Tavo ended all {len(recorded)} processes of the run and freed port {port}")
    finally:
        if browser:
            browser.close()
        run.stop()


def check_desktop_run(home, prefix):
    xvfb = None
    run = None
    try:
        # Closed to every client without this check's cookie, as the rig's
        # other displays: the Wine on it is root's.
        authority = write_x_authority(home / "xauthority")
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-auth", authority, "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            display = ":" + display_pipe.readline().strip()
        AUTHORITY[display] = authority
        stranger = subprocess.run(["xdpyinfo"], capture_output=True, env=dict(os.environ, DISPLAY=display, XAUTHORITY="/dev/null"))
        if stranger.returncode == 0:
            fail(f"the desktop display {display} let in a client without its cookie")
        ports_before = listening_ports()
        run = RunCommand(home, display)

        def tavo_shown():
            if run.ended():
                fail(f"run.sh ended:\n{run.output()}")
            return "Tavo - " in x(display, "xwininfo", "-root", "-tree")

        wait_for("Tavo's window on the desktop", 120, tavo_shown, 0.2)
        recorded = processes_of_run(run.process.pid, prefix)
        servers = sorted({row[3] for row in recorded.values()} & set(SERVERS))
        if servers:
            fail(f"a run with a desktop started {servers}")
        listeners = listening_ports_of(recorded)
        if listeners or listening_ports() - ports_before:
            fail(f"a run with a desktop listens: {listeners or listening_ports() - ports_before}")
        if "http://" in run.output():
            fail(f"a run with a desktop printed an address:\n{run.output()}")
        print(f"check-browser-run: with DISPLAY={display} Tavo opened there, and no server started")
        # Closing Tavo ends the run: end this prefix's Wine, as closing would.
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)))
        wait_for("run.sh ended with Tavo", 30, run.ended)
    finally:
        if run and not run.ended():
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)))
            run.wait_or_kill()
        subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=str(prefix)))
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


# Where Wine's menu builder (winemenubuilder) puts the desktop's menu entries
# and file associations for the programs and file types of a prefix, in the
# user's real home: run.sh adds nothing there.
DESKTOP_PLACES = (".local/share/applications", ".local/share/mime", ".local/share/desktop-directories",
                  ".config/menus")


def check_no_desktop_entries(home):
    """After every run above: no menu entry or file association in HOME, nor
    the folders the menu builder makes for them (on a machine without a
    desktop's file types it makes those alone)."""
    made = sorted(str(path.relative_to(home)) for place in DESKTOP_PLACES if (home / place).exists()
                  for path in [home / place, *(home / place).rglob("*")])
    if made:
        fail(f"run.sh's Wine added {len(made)} desktop entries and their folders to the home: {made[:6]}")
    print("check-browser-run: no menu entry or file association of Wine's in the home")


def main():
    home = Path(sys.argv[1])
    screenshot_path = sys.argv[2] if len(sys.argv) > 2 else None
    prefix = home / ".local/share/tavo/wine"
    started = time.monotonic()
    check_served_run(home, prefix, screenshot_path)
    check_password_run(home, prefix)
    check_desktop_run(home, prefix)
    check_no_desktop_entries(home)
    print(f"check-browser-run: passed in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
