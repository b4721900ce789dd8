// One copy of the application at a time, the log files it leaves, and a
// server it did not start holding the local API server's port.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { writeFile, mkdir } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import {
  productHost, testHost, makeResourceFolder, startHost, findWindow, closeWindow, screenshot,
  processRuns, processesOf, recordingServer, stackingOrder, logFileLines, waitFor, sleep,
} from "./harness.mjs";

const STARTED = "[keelory] API server started (pid ";
const SHUTDOWN = "[keelory] Shutting down API server\u2026";
const ALREADY_RUNNING = "[keelory] Already running: brought the running copy's window to the front";
const STARTED_AGAIN = "[keelory] Started again: brought the window to the front";

async function ended(running) {
  return Promise.race([
    running.exited,
    sleep(30000).then(() => assert.fail("the host did not end")),
  ]);
}

// Ends the hosts and the servers they started, whatever happened.
async function cleanUp(folder, hosts) {
  for (const running of hosts) {
    await running.stop();
    const started = running.line(STARTED);
    const pid = started && Number(/pid (\d+)/.exec(started.text)[1]);
    if (pid && processRuns(pid)) process.kill(pid, "SIGKILL");
  }
  await folder.remove();
}

test("a second start brings the running window to the front; one host, one server, one log", async () => {
  const folder = await makeResourceFolder({ host: productHost, server: "real" });
  const hosts = [];
  let cover;
  try {
    const first = startHost(folder);
    hosts.push(first);
    await waitFor("the ready line", () => first.line("[keelory] API ready on port "));
    const windowId = Number(await findWindow());
    const picture = path.join(os.tmpdir(), "keelory-host-second-start.png");
    await waitFor("the entry page to paint", async () => (await screenshot(picture, String(windowId))) > 0.02, 30000);

    // Another window over the application's.
    cover = spawn("xmessage", ["-geometry", "500x300+0+0", "covering the window"], { stdio: "ignore" });
    const coverId = Number(await findWindow(10000, "xmessage"));
    const above = async (a, b) => {
      const order = await stackingOrder();
      return order.indexOf(a) >= 0 && order.indexOf(a) < order.indexOf(b);
    };
    await waitFor("the cover on top", () => above(coverId, windowId), 10000);

    const second = startHost(folder);
    hosts.push(second);
    const { code } = await ended(second);
    assert.equal(code, 0);
    assert.deepEqual(second.logLines().map((l) => [l.stream, l.text]), [["stdout", ALREADY_RUNNING]]);

    await waitFor("the first copy to hear of it", () => first.line(STARTED_AGAIN), 10000);
    await waitFor("the window above the cover", () => above(windowId, coverId), 10000);
    await screenshot(picture);

    const windows = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Keelory AI Desktop$"], {
      encoding: "utf8",
    }).trim().split("\n");
    assert.equal(windows.length, 1, "one application window");
    const serverExecutable = path.join(folder.root, "keelory-api", "keelory-api");
    assert.equal(processesOf(path.join(folder.root, "keelory-ai-desktop")).length, 1, "one host");
    assert.equal(processesOf(serverExecutable).length, 1, "one server");

    cover.kill();
    await closeWindow(String(windowId));
    assert.equal((await ended(first)).code, 0);

    // Both starts wrote to the one log file, each line under a time stamp.
    const hostLog = await logFileLines(path.join(folder.logFolder, "keelory-ai-desktop.log"));
    const firstStart = `[keelory] keelory-ai-desktop 0.1.0 started (pid ${first.child.pid})`;
    const secondStart = `[keelory] keelory-ai-desktop 0.1.0 started (pid ${second.child.pid})`;
    const serverPid = /pid (\d+)/.exec(first.line(STARTED).text)[1];
    assert.deepEqual(hostLog.filter((l) => l !== secondStart && l !== ALREADY_RUNNING), [
      firstStart,
      `${STARTED}${serverPid})`,
      "[keelory] API ready on port 8000",
      STARTED_AGAIN,
      SHUTDOWN,
    ]);
    assert.ok(hostLog.indexOf(secondStart) < hostLog.indexOf(ALREADY_RUNNING), hostLog.join("\n"));
    assert.ok(hostLog.indexOf(firstStart) < hostLog.indexOf(secondStart), hostLog.join("\n"));

    const serverLog = await logFileLines(path.join(folder.logFolder, "keelory-api.log"));
    assert.equal(serverLog[0],
      `[keelory-api] listening on http://127.0.0.1:8000 with data in ${path.join(folder.root, "data", "Keelory")}`);
  } finally {
    cover?.kill();
    await cleanUp(folder, hosts);
  }
});

test("a server this copy did not start holds the port: no wait, a clear line, and the page never reaches it", async () => {
  const stale = await recordingServer(8000);
  const folder = await makeResourceFolder({ host: testHost, server: true });
  await mkdir(path.join(folder.root, "config", "Keelory"), { recursive: true });
  await writeFile(path.join(folder.root, "config", "Keelory", "api.port"), "8000\n");
  const hosts = [];
  try {
    // The stand-in server cannot listen on 8000 and ends (status 3).
    const running = startHost(folder, { FAKE_API_PORT: "8000" });
    hosts.push(running);
    const refused = await waitFor("the refusal", () => running.line("[keelory] Port 8000 is held by"));
    assert.equal(refused.stream, "stderr");
    assert.match(refused.text, new RegExp(
      `^\\[keelory\\] Port 8000 is held by a program \\(pid ${process.pid}, "[^"]+"\\) that this copy ` +
      "did not start; the window will not use it\\. End that program and start the application again$"));
    assert.deepEqual(running.logLines().map((l) => [l.stream, l.text]), [
      ["stdout", running.line(STARTED).text],
      ["stderr", "[keelory] API server ended before it was ready (exit status 3)"],
      ["stderr", refused.text],
    ]);

    // The page runs (it opens its document window) but its requests to port
    // 8000 are stopped in the webview.
    const documentWindow = await findWindow(30000, "Keelory AI");
    await sleep(1500);
    assert.deepEqual(stale.paths, []);
    assert.equal(running.line("[keelory] API ready"), undefined);

    await closeWindow(await findWindow());
    await closeWindow(documentWindow);
    assert.equal((await ended(running)).code, 0);
  } finally {
    await cleanUp(folder, hosts);
    await stale.close();
  }
});

test("a log folder that cannot be written: one line on standard error, and the application runs", async () => {
  const folder = await makeResourceFolder({ host: productHost, server: true });
  const hosts = [];
  try {
    const blocked = path.join(folder.root, "state-is-a-file");
    await writeFile(blocked, "");
    const running = startHost(folder, { FAKE_API_PORT: "8000", XDG_STATE_HOME: blocked });
    hosts.push(running);
    await waitFor("the ready line", () => running.line("[keelory] API ready on port 8000"));
    const id = await findWindow();
    const picture = path.join(os.tmpdir(), "keelory-host-no-log-folder.png");
    await waitFor("the entry page to paint", async () => (await screenshot(picture, id)) > 0.02, 30000);
    assert.deepEqual(
      running.lines.filter((l) => l.stream === "stderr" && l.text.startsWith("[keelory]")).map((l) => l.text),
      [`[keelory] Could not open the log file "${blocked}/Keelory/logs/keelory-ai-desktop.log": Not a directory; logging to the terminal only`],
    );
    await closeWindow(id);
    assert.equal((await ended(running)).code, 0);
    assert.equal(running.logLines().at(-1).text, SHUTDOWN);
  } finally {
    await cleanUp(folder, hosts);
  }
});
