// Signed in, the desktop window opens again where the owner left it: only the
// real window shows this, as it keeps the session and the last place across a
// restart of the host. The window is driven with xdotool and read back with
// tesseract (OCR) from screenshots.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { promisify } from "node:util";
import path from "node:path";
import os from "node:os";
import { existsSync } from "node:fs";
import {
  productHost, makeResourceFolder, startHost, findWindow, closeWindow, screenshot, waitFor, sleep,
} from "./harness.mjs";

const run = promisify(execFile);
const EMAIL = "skipper@example.com";
const PASSWORD = "Anchor-Chain-77";
// Text only the documents page shows, in lines the OCR reads whole whatever
// the page's columns (its subtitle can come back split between them).
const DOCUMENTS_PAGE = /Drop files here or click to browse|Select a category/i;

async function windowText(id, picture) {
  await screenshot(picture, id);
  const { stdout } = await run("tesseract", [picture, "-", "--psm", "3"], { maxBuffer: 4 * 1024 * 1024 });
  return stdout.replace(/\s+/g, " ");
}

async function clickAt(id, x, y) {
  await run("xdotool", ["windowfocus", "--sync", id]);
  await run("xdotool", ["mousemove", "--window", id, String(x), String(y), "click", "1"]);
}

const missing = ["/usr/bin/tesseract", "/usr/bin/xdotool"].find((tool) => !existsSync(tool));

test("signed in, the window opens again on the page the owner left", { skip: missing ? `${missing} is not installed` : false }, async () => {
  const folder = await makeResourceFolder({ host: productHost, server: "real" });
  const picture = path.join(folder.root, "window.png");
  // The account, made as a scripted set-up does, in the folder's own data folder.
  const added = spawnSync(path.join(folder.root, "keelory-api", "keelory-api"), ["user", "add", EMAIL, "--password-stdin"], {
    input: `${PASSWORD}\n`,
    env: { ...process.env, XDG_DATA_HOME: path.join(folder.root, "data"), XDG_STATE_HOME: path.join(folder.root, "state"), ASAN_OPTIONS: "detect_leaks=0" },
  });
  assert.equal(added.status, 0, String(added.stderr));

  let running = startHost(folder);
  try {
    await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    let id = await findWindow();
    await waitFor("the sign-in page", async () => /sign in to access/i.test(await windowText(id, picture)), 90000);
    // The sign-in form's fields, in the 1280 × 820 window.
    await clickAt(id, 640, 323);
    await run("xdotool", ["type", "--delay", "20", EMAIL]);
    await clickAt(id, 600, 407);
    await run("xdotool", ["type", "--delay", "20", PASSWORD]);
    await run("xdotool", ["key", "Return"]);
    await waitFor("the assistant", async () => /System Ready/i.test(await windowText(id, picture)), 60000);

    // The sidebar's Upload tile leads to the documents.
    await clickAt(id, 78, 152);
    await waitFor("the documents page", async () => DOCUMENTS_PAGE.test(await windowText(id, picture)), 30000);
    await closeWindow(id);
    await running.exited;
    await running.stop();

    running = startHost(folder);
    await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    id = await findWindow();
    await waitFor("the documents page again", async () => DOCUMENTS_PAGE.test(await windowText(id, picture)), 90000);
    assert.doesNotMatch(await windowText(id, picture), /Technical Intelligence/);
  } finally {
    if (existsSync(picture)) await run("cp", [picture, path.join(os.tmpdir(), "keelory-restart-place.png")]);
    await running.stop();
    await sleep(200);
    await folder.remove();
  }
});
