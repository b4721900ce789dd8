// SIGTERM and SIGINT to the host end it the way closing its window does: a
// line, the server asked to stop and gone, no server left holding the port.
import { test } from "node:test";
import assert from "node:assert/strict";
import { productHost, makeResourceFolder, startHost, findWindow, processRuns, waitFor, sleep } from "./harness.mjs";

const STARTED = "[keelory] API server started (pid ";
const SHUTDOWN = "[keelory] Shutting down API server\u2026";

for (const signal of ["SIGTERM", "SIGINT"]) {
  test(`${signal} to the host closes its window, stops its server and ends it`, async () => {
    const folder = await makeResourceFolder({ host: productHost, server: true });
    const running = startHost(folder, { FAKE_API_PORT: "8000" });
    let pid;
    try {
      await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
      await findWindow();
      pid = Number(/pid (\d+)/.exec(running.line(STARTED).text)[1]);
      running.child.kill(signal);
      const { code } = await Promise.race([
        running.exited,
        sleep(15000).then(() => assert.fail(`the host did not end on ${signal}`)),
      ]);
      assert.equal(code, 0);
      assert.deepEqual(running.logLines().map((l) => [l.stream, l.text]), [
        ["stdout", `${STARTED}${pid})`],
        ["stdout", "[keelory] API ready on port 8000"],
        ["stdout", `[keelory] Stopping on ${signal}: closing the windows`],
        ["stdout", SHUTDOWN],
      ]);
      assert.ok(!processRuns(pid), "the server ended with the host");
    } finally {
      await running.stop();
      if (pid && processRuns(pid)) process.kill(pid, "SIGKILL");
      await folder.remove();
    }
  });
}
