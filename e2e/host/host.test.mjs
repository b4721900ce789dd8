// The desktop host under the test's X display: the supervisor's log lines, the
// window, the embedded UI under its content policy, and the link opener.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import os from "node:os";
import { spawnSync } from "node:child_process";
import {
  productHost, testHost, makeResourceFolder, startHost, findWindow, closeWindow, windowInfo,
  screenshot, processRuns, recordingServer, waitFor, sleep,
} from "./harness.mjs";

const STARTED = "[keelory] API server started (pid ";
const SHUTDOWN = "[keelory] Shutting down API server\u2026";

// Runs `body` with a host started from a fresh resource folder; the host, its
// server and the folder are gone afterwards whatever happens.
async function withHost({ host, server, env }, body) {
  const folder = await makeResourceFolder({ host, server });
  const running = startHost(folder, env);
  try {
    await body(running, folder);
  } finally {
    await running.stop();
    const started = running.line(STARTED);
    if (started) {
      const pid = Number(/pid (\d+)/.exec(started.text)[1]);
      if (processRuns(pid)) process.kill(pid, "SIGKILL");
    }
    await folder.remove();
  }
}

function serverPid(running) {
  return Number(/pid (\d+)/.exec(running.line(STARTED).text)[1]);
}

async function closeAndWait(running, id) {
  await closeWindow(id);
  return Promise.race([
    running.exited,
    sleep(15000).then(() => assert.fail("the host did not end after its window closed")),
  ]);
}

test("a server that listens at once: the window shows the UI, and closing it ends the server", async () => {
  await withHost({ host: productHost, server: true, env: { FAKE_API_PORT: "8000" } }, async (running) => {
    await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    const id = await findWindow();
    const info = await windowInfo(id);
    assert.deepEqual(info, { width: 1280, height: 820, minWidth: 1024, minHeight: 700 });

    // The entry page renders: the window soon shows more than one colour.
    const picture = path.join(os.tmpdir(), "keelory-host-window.png");
    await waitFor("the entry page to paint", async () => (await screenshot(picture, id)) > 0.02, 30000);

    const pid = serverPid(running);
    assert.ok(processRuns(pid), "the server runs while the window is open");
    const { code } = await closeAndWait(running, id);
    assert.equal(code, 0);
    assert.deepEqual(
      running.logLines().map((l) => [l.stream, l.text]),
      [
        ["stdout", `${STARTED}${pid})`],
        ["stdout", "[keelory] API ready on port 8000"],
        ["stdout", SHUTDOWN],
      ],
    );
    await waitFor("the server to end", () => !processRuns(pid), 5000);
  });
});

test("a slow server: the window exists at once, the ready line comes when it listens", async () => {
  const env = { FAKE_API_PORT: "8004", FAKE_API_DELAY_MS: "2500" };
  await withHost({ host: productHost, server: true, env }, async (running) => {
    const started = await waitFor("the started line", () => running.line(STARTED));
    await findWindow(2000, undefined, { visible: false });
    assert.equal(running.line("[keelory] API ready"), undefined, "the window came before the ready line");
    const ready = await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    assert.equal(ready.text, "[keelory] API ready on port 8004");
    assert.ok(ready.at - started.at >= 2000, `ready after ${ready.at - started.at} ms`);
    assert.equal(running.lines.filter((l) => l.stream === "stderr" && l.text.startsWith("[keelory]")).length, 0);
  });
});

test("a slow server: the page loads only once the server answers, never before", async () => {
  // The page reports to port 8000 as soon as it runs; the server comes up on 8004.
  const api = await recordingServer(8000);
  try {
    const env = { FAKE_API_PORT: "8004", FAKE_API_DELAY_MS: "3000" };
    await withHost({ host: testHost, server: true, env }, async (running) => {
      await findWindow(10000, undefined, { visible: false });
      const ready = await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
      assert.equal(ready.text, "[keelory] API ready on port 8004");
      await waitFor("the page's first report", () => api.requests.length > 0);
      assert.ok(api.requests[0].at >= ready.at,
        `the page ran ${ready.at - api.requests[0].at} ms before the server was ready`);
    });
  } finally {
    await api.close();
  }
});

test("a server that never listens: the time-out line, then ready on 8000; closing still ends it", async () => {
  const env = { FAKE_API_NEVER: "1", KEELORY_TEST_WAIT_LIMIT_SECONDS: "2" };
  await withHost({ host: testHost, server: true, env }, async (running) => {
    const started = await waitFor("the started line", () => running.line(STARTED));
    const timeout = await waitFor("the time-out line", () =>
      running.line("[keelory] API did not become ready"));
    assert.equal(timeout.stream, "stderr");
    assert.equal(timeout.text, "[keelory] API did not become ready within 2s \u2014 continuing anyway");
    assert.ok(timeout.at - started.at >= 1900, `time-out after ${timeout.at - started.at} ms`);
    const ready = await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    assert.deepEqual([ready.stream, ready.text], ["stdout", "[keelory] API ready on port 8000"]);

    const pid = serverPid(running);
    const { code } = await closeAndWait(running, await findWindow());
    assert.equal(code, 0);
    assert.equal(running.logLines().at(-1).text, SHUTDOWN);
    await waitFor("the server to end", () => !processRuns(pid), 5000);
  });
});

test("a missing server; the page under the content policy; links handed to the opener", async () => {
  const api = await recordingServer(8000);
  const otherPort = await recordingServer(8005);
  try {
    await withHost({ host: testHost, server: false }, async (running, folder) => {
      await waitFor("the page's reports", () => api.paths.includes("/report/clicks-done"));
      const reports = api.paths.map((p) => p.replace("/report/", ""));

      // The missing server: one line, no wait, no server.
      assert.deepEqual(
        running.logLines().map((l) => [l.stream, l.text]),
        [["stderr", `[keelory] API executable not found at "${folder.root}/keelory-api/keelory-api"`]],
      );

      // Scripts from the application origin run; the inline one does not, and
      // nothing reaches a port the policy does not list.
      assert.ok(reports.includes("module-ran"));
      assert.ok(!reports.includes("inline-ran"), "an inline script ran");
      assert.ok(reports.includes("other-port-refused"));
      assert.deepEqual(otherPort.paths, []);
      // An in-app path gets the entry page.
      assert.ok(reports.includes("login-entry-page"), reports.join(" "));
      // Host commands: granted ones answer, the opener refuses other schemes.
      assert.ok(reports.includes("app-version-0.1.0"), reports.join(" "));
      assert.ok(reports.includes("file-refused"), reports.join(" "));
      // Only downloads and saved documents are shown in the file manager.
      assert.ok(reports.includes("reveal-refused"), reports.join(" "));
      // The application's own page may show notifications (its reminders).
      assert.ok(reports.includes("notifications-granted"), reports.join(" "));
      await waitFor("the notification", () =>
        api.paths.some((p) => /^\/report\/notification-(made|failed)$/.test(p)));
      assert.ok(api.paths.includes("/report/notification-made"), api.paths.join(" "));

      await sleep(1000); // the stand-in handler runs asynchronously
      assert.deepEqual((await folder.opened()).sort(), [
        "https://example.com/docs?q=1",
        "https://example.com/plain",
        // a script's navigation of a window the page opened goes to the browser
        "https://example.com/pushed-by-script",
        "mailto:crew@example.com",
        "tel:+441234",
      ]);

      // The document the page opened has a window of its own, which keeps the
      // application running when the main window closes.
      const documentWindow = await findWindow(10000, "Keelory AI");
      await closeWindow(await findWindow());
      await sleep(1500);
      assert.equal(running.child.exitCode, null, "the host ended with a document window open");
      const { code } = await closeAndWait(running, documentWindow);
      assert.equal(code, 0);
      assert.equal(running.line(SHUTDOWN), undefined, "a shut-down line without a server");
    });
  } finally {
    await api.close();
    await otherPort.close();
  }
});

test("without a display the host ends at once with a fatal error and starts no server", async () => {
  const folder = await makeResourceFolder({ host: productHost, server: true });
  try {
    const env = { ...process.env, ASAN_OPTIONS: "detect_leaks=0", XDG_CONFIG_HOME: path.join(folder.root, "config") };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = spawnSync(path.join(folder.root, "keelory-ai-desktop"), [], { env, encoding: "utf8", timeout: 20000 });
    assert.notEqual(result.status, 0);
    assert.match(result.stderr, /fatal: cannot open the display/);
    assert.doesNotMatch(result.stdout, /API server started/);
  } finally {
    await folder.remove();
  }
});
