// Runs the desktop host under the test's X display from a temporary resource
// folder, with a stand-in local API server beside it, and watches what it does.
import { spawn, execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtemp, mkdir, copyFile, writeFile, readFile, rm, chmod } from "node:fs/promises";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const run = promisify(execFile);

export const buildDir = path.resolve(process.env.KEELORY_BUILD_DIR ?? "../build-test");
export const productHost = path.join(buildDir, "keelory-ai-desktop");
export const testHost = path.join(buildDir, "src/shell/tests/keelory-ai-desktop-testhost");
const fakeServer = path.join(buildDir, "src/lib/tests/keelory-fake-api");
const realServer = path.join(buildDir, "keelory-api/keelory-api");
const closeWindowTool = path.join(buildDir, "src/shell/tests/keelory-close-window");

export const WINDOW_TITLE = "Keelory AI Desktop";

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Bounds are generous: a sanitizer build of the host under a loaded machine
// can take many seconds to show its window.
export async function waitFor(what, predicate, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A private session bus, so the hosts of a test find each other (one copy of
// the application per bus) and nothing else: not the hosts of other tests, not
// a copy the developer is running.
async function startBus() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.once("error", reject);
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
    daemon.stdout.setEncoding("utf8");
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
  });
  return {
    address,
    async stop() {
      if (daemon.exitCode !== null || daemon.signalCode !== null) return;
      const ended = new Promise((resolve) => daemon.once("exit", resolve));
      daemon.kill("SIGTERM");
      await ended;
    },
  };
}

// A folder laid out like an installed copy: the host, and keelory-api/ beside
// it when `server` is true (the stand-in) or "real" (the built keelory-api).
// Also private XDG folders, a private session bus and a stand-in default
// handler (xdg-open) that logs every address it is given.
export async function makeResourceFolder({ host, server }) {
  const root = await mkdtemp(path.join(os.tmpdir(), "keelory-host-"));
  await copyFile(host, path.join(root, "keelory-ai-desktop"));
  await chmod(path.join(root, "keelory-ai-desktop"), 0o755);
  if (server) {
    await mkdir(path.join(root, "keelory-api"));
    await copyFile(server === "real" ? realServer : fakeServer, path.join(root, "keelory-api", "keelory-api"));
    await chmod(path.join(root, "keelory-api", "keelory-api"), 0o755);
  }
  for (const dir of ["config", "data", "cache", "state", "bin"]) await mkdir(path.join(root, dir));
  const bus = await startBus();
  const openedLog = path.join(root, "opened.log");
  await writeFile(
    path.join(root, "bin", "xdg-open"),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`,
    { mode: 0o755 },
  );
  return {
    root,
    openedLog,
    bus: bus.address,
    logFolder: path.join(root, "state", "Keelory", "logs"),
    async opened() {
      return existsSync(openedLog) ? (await readFile(openedLog, "utf8")).split("\n").filter(Boolean) : [];
    },
    async remove() {
      await bus.stop();
      await rm(root, { recursive: true, force: true });
    },
  };
}

// The lines of a log file without their time stamps; each line must have one.
export async function logFileLines(file) {
  if (!existsSync(file)) return [];
  const stamped = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$/;
  return (await readFile(file, "utf8")).split("\n").filter(Boolean).map((line) => {
    const match = stamped.exec(line);
    if (!match) throw new Error(`a log line without a time stamp: ${line}`);
    return match[1];
  });
}

// Starts the host; every log line is kept with its stream and arrival time.
export function startHost(folder, env = {}) {
  const child = spawn(path.join(folder.root, "keelory-ai-desktop"), [], {
    cwd: folder.root,
    // Its own process group, so stop() also ends the server the host started,
    // even when the host dies before it could stop it.
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      PATH: `${path.join(folder.root, "bin")}:${process.env.PATH}`,
      XDG_CONFIG_HOME: path.join(folder.root, "config"),
      XDG_DATA_HOME: path.join(folder.root, "data"),
      XDG_CACHE_HOME: path.join(folder.root, "cache"),
      XDG_STATE_HOME: path.join(folder.root, "state"),
      DBUS_SESSION_BUS_ADDRESS: folder.bus,
      // GTK's and WebKit's own allocations at exit are not ours to report.
      ASAN_OPTIONS: "detect_leaks=0",
      ...env,
    },
  });
  const lines = [];
  for (const stream of ["stdout", "stderr"]) {
    let pending = "";
    child[stream].setEncoding("utf8");
    child[stream].on("data", (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        lines.push({ stream, text: pending.slice(0, end), at: Date.now() });
        pending = pending.slice(end + 1);
      }
    });
  }
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    child,
    lines,
    exited,
    logLines: () => lines.filter((l) => l.text.startsWith("[keelory] ")),
    line: (prefix) => lines.find((l) => l.text.startsWith(prefix)),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await exited;
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // the group is already gone
      }
    },
  };
}

// The id of the host's window (or another of its windows, by title) once it exists.
// A window exists before it is shown: `visible: false` finds it from creation on.
export async function findWindow(timeoutMs = 60000, title = WINDOW_TITLE, { visible = true } = {}) {
  return waitFor(
    `the window "${title}"`,
    async () => {
      try {
        const { stdout } = await run("xdotool", ["search", ...(visible ? ["--onlyvisible"] : []), "--name", `^${title}$`]);
        return stdout.trim().split("\n").filter(Boolean)[0];
      } catch {
        return undefined;
      }
    },
    timeoutMs,
  );
}

// Asks the window to close, as the window manager's close button does.
export async function closeWindow(id) {
  await run(closeWindowTool, [id]);
}

export async function windowInfo(id) {
  const { stdout: info } = await run("xwininfo", ["-id", id]);
  const { stdout: hints } = await run("xprop", ["-id", id, "WM_NORMAL_HINTS"]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  const minimum = /minimum size: (\d+) by (\d+)/.exec(hints);
  return {
    width: number("Width"),
    height: number("Height"),
    minWidth: minimum ? Number(minimum[1]) : undefined,
    minHeight: minimum ? Number(minimum[2]) : undefined,
  };
}

// The application's top-level windows and others on the display, topmost first.
export async function stackingOrder() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  return [...stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => Number.parseInt(m[1], 16));
}

// The processes that run this executable (by its path).
export function processesOf(executable) {
  return readdirSync("/proc").filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === executable && processRuns(pid);
    } catch {
      return false;
    }
  }).map(Number);
}

// Screenshot of the whole display; returns the standard deviation of its
// pixels (0 for a blank, single-colour picture).
export async function screenshot(file, id) {
  await run("import", ["-window", id ?? "root", file]);
  const { stdout } = await run("convert", [file, "-format", "%[fx:standard_deviation]", "info:"]);
  return Number(stdout.trim());
}

// Whether a process still runs (a zombie, ended but not yet reaped, does not).
export function processRuns(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const state = stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
    return state !== "Z" && state !== "X";
  } catch {
    return false;
  }
}

// An HTTP server on 127.0.0.1 that records the paths it is asked for (and
// when, in `requests`) and answers 204 without CORS headers.
export async function recordingServer(port) {
  const paths = [];
  const requests = [];
  const server = http.createServer((request, response) => {
    paths.push(request.url);
    requests.push({ path: request.url, at: Date.now() });
    response.writeHead(204);
    response.end();
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return {
    paths,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
