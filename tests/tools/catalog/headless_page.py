"""A page opened in headless Chromium and read through the DevTools protocol over a pipe.

Chromium reads commands from its fd 3 and writes answers and events to its fd 4, each a JSON
object ending in NUL (--remote-debugging-pipe). Only the standard library is used. Every wait is
for an answer or an event, bounded by a deadline; nothing waits a fixed time.
"""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


def find_chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


class BrowserError(Exception):
    pass


class HeadlessPage:
    """One page in a private profile; console messages, exceptions and requests are kept."""

    def __init__(self, chromium, work, timeout=180.0, width=1280, height=900):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="profile_", dir=work)
        self.console, self.exceptions, self.log, self.requests = [], [], [], []
        self._events, self._buffer, self._next_id = [], b"", 0
        to_browser, self._to_browser = os.pipe()
        self._from_browser, from_browser = os.pipe()
        # Above the fds the child's own layout needs, then placed at 3 and 4 in the child.
        high_in = fcntl.fcntl(to_browser, fcntl.F_DUPFD, 10)
        high_out = fcntl.fcntl(from_browser, fcntl.F_DUPFD, 10)

        def place_pipe():
            os.dup2(high_in, 3)
            os.dup2(high_out, 4)

        args = [chromium, "--headless", "--disable-gpu", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--disable-sync",
                "--disable-background-networking", "--disable-component-update", "--disable-default-apps",
                "--mute-audio", "--hide-scrollbars", "--disable-dev-shm-usage", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.stderr_path = os.path.join(self.profile, "chromium.stderr")
        self.stderr = open(self.stderr_path, "wb")
        # Caches and settings stay in the profile too.
        env = dict(os.environ, XDG_CACHE_HOME=self.profile, XDG_CONFIG_HOME=self.profile)
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                        env=env, pass_fds=(3, 4, high_in, high_out), preexec_fn=place_pipe)
        for fd in (to_browser, from_browser, high_in, high_out):
            os.close(fd)
        try:
            target = self.call("Target.createTarget", url="about:blank")["targetId"]
            self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
            for domain in ("Runtime", "Log", "Page", "Network"):
                self.call(f"{domain}.enable", session=True)
            self.call("Page.setLifecycleEventsEnabled", session=True, enabled=True)
            self.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                      deviceScaleFactor=1, mobile=False)
        except BaseException:
            self.close()
            raise

    # The protocol.
    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        deadline = time.monotonic() + self.timeout
        while data:
            if not select.select([], [self._to_browser], [], max(0.0, deadline - time.monotonic()))[1]:
                raise BrowserError("the browser takes no command")
            data = data[os.write(self._to_browser, data):]

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise BrowserError(f"no answer from the browser in {self.timeout:.0f} s{self._stderr_tail()}")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError(f"the browser ended (exit status {self.process.poll()}){self._stderr_tail()}")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        message = json.loads(text)
        if "method" in message:
            self._note(message)
        return message

    def _stderr_tail(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as file:
            return "; its last words:\n" + file.read()[-3000:].decode(errors="replace")

    def _note(self, event):
        method, params = event["method"], event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(arg.get("value", arg.get("description", ""))) for arg in params.get("args", []))
            self.console.append((params["type"], text))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.exceptions.append(details.get("exception", {}).get("description", details.get("text", "")))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            self.log.append((entry["level"], entry.get("source", ""), entry["text"], entry.get("url", "")))
        elif method == "Network.requestWillBeSent":
            self.requests.append(params["request"]["url"])
        self._events.append(event)

    def call(self, method, session=False, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        self._send(message)
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error'].get('message')}")
                return answer.get("result", {})

    def wait_for(self, method, **match):
        """The params of the first event method of this page whose params hold match."""
        deadline = time.monotonic() + self.timeout
        seen = 0
        while True:
            for k in range(seen, len(self._events)):
                event = self._events[k]
                params = event.get("params", {})
                if event["method"] == method and event.get("sessionId") == self.session and \
                        all(params.get(key) == value for key, value in match.items()):
                    del self._events[: k + 1]
                    return params
            seen = len(self._events)
            self._receive(deadline)

    # What a test does with a page.
    def open(self, url):
        """Loads url and returns once its own load event has fired (not that of a page before)."""
        self._events.clear()
        result = self.call("Page.navigate", session=True, url=url)
        if result.get("errorText"):
            raise BrowserError(f"{url}: {result['errorText']}")
        self.wait_for("Page.lifecycleEvent", frameId=result["frameId"], loaderId=result["loaderId"], name="load")

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; a promise is awaited."""
        result = self.call("Runtime.evaluate", session=True, expression=expression, awaitPromise=True,
                           returnByValue=True, timeout=int(self.timeout * 1000))
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError(details.get("exception", {}).get("description", details.get("text", "")))
        return result["result"].get("value")

    def errors(self):
        """Console errors and failed assertions, uncaught exceptions, and error entries of the log."""
        return ([f"console.{kind}: {text}" for kind, text in self.console if kind in ("error", "assert")] +
                [f"exception: {text}" for text in self.exceptions] +
                [f"{source}: {text} {url}".strip() for level, source, text, url in self.log if level == "error"])

    def screenshot(self, path):
        """The whole page, not only the window, as PNG."""
        size = self.call("Page.getLayoutMetrics", session=True)["cssContentSize"]
        data = self.call("Page.captureScreenshot", session=True, format="png", captureBeyondViewport=True,
                         clip={"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1})["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def close(self):
        if self.process.poll() is None:
            try:
                self._send({"id": 0, "method": "Browser.close"})
            except (BrowserError, OSError):
                pass
            try:
                self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
