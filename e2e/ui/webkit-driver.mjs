// A small W3C WebDriver client for WebKitGTK's own browser (MiniBrowser,
// driven by WebKitWebDriver from Debian's webkit2gtk-driver): the engine of the
// desktop window, for scenarios whose failure would be WebKit's alone.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort } from '../sync/cloud-link.mjs';

const DRIVER = '/usr/bin/WebKitWebDriver';
const BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// The key under which WebDriver answers an element reference.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Why WebKit scenarios cannot run here, or null when they can. */
export function missingWebKitDriver() {
  if (!existsSync(DRIVER)) return 'WebKitWebDriver is not installed (Debian package webkit2gtk-driver)';
  if (!existsSync(BROWSER)) return `no MiniBrowser at ${BROWSER}`;
  if (!process.env.DISPLAY) return 'no display for MiniBrowser (run under xvfb-run)';
  return null;
}

/**
 * Starts the driver and a browser session. The page it returns offers what
 * the scenarios use: goto, url, waitFor (a CSS selector, polled), fill,
 * click, setWindowSize, screenshot, evaluate (a function and one argument,
 * like Playwright's) and close.
 */
export async function openWebKitPage() {
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);
    return answer.value;
  };
  let session;
  for (let tries = 0; !session; tries += 1) {
    try {
      session = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: BROWSER, args: ['--automation'] } } },
      });
    } catch (failure) {
      if (tries > 50) { driver.kill(); throw failure; }
      await sleep(100);
    }
  }
  const at = `/session/${session.sessionId}`;
  const find = async (selector) => {
    try {
      return (await call('POST', `${at}/element`, { using: 'css selector', value: selector }))[ELEMENT];
    } catch {
      return null;  // not there (yet)
    }
  };

  return {
    goto: (url) => call('POST', `${at}/url`, { url }),
    url: () => call('GET', `${at}/url`),
    async waitFor(selector, timeoutMs = 60_000) {
      const giveUp = Date.now() + timeoutMs;
      for (;;) {
        const element = await find(selector);
        if (element) return element;
        if (Date.now() > giveUp) throw new Error(`nothing matched ${selector} within ${timeoutMs} ms`);
        await sleep(200);
      }
    },
    async fill(selector, text) {
      const element = await this.waitFor(selector);
      await call('POST', `${at}/element/${element}/clear`, {});
      await call('POST', `${at}/element/${element}/value`, { text });
    },
    async click(selector) {
      await call('POST', `${at}/element/${await this.waitFor(selector)}/click`, {});
    },
    /** Sizes the browser window (its outer size), e.g. to check a narrow layout. */
    setWindowSize: (width, height) => call('POST', `${at}/window/rect`, { width, height }),
    /** The page's viewport as a PNG, in a Buffer. */
    screenshot: async () => Buffer.from(await call('GET', `${at}/screenshot`), 'base64'),
    evaluate: (fn, arg) => call('POST', `${at}/execute/sync`, { script: `return (${fn})(arguments[0]);`, args: [arg] }),
    async close() {
      await call('DELETE', at).catch(() => undefined);
      driver.kill();
    },
  };
}
