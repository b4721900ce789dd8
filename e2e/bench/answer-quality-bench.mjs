// How well answers find the page and the fact, offline: the project's own
// evaluation (six generated manuals, one page of them scanned) and the owners'
// evaluation (manuals and questions written by others, kept in
// server/src/chat/testing/owner-eval/), its development and held-out halves
// apart, run by keelory-answer-eval from the build. The test
// keelory_server_chat_test holds a floor on the own set and the development
// half only.
//
//   node bench/answer-quality-bench.mjs [--misses [own|dev|heldout]]
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
const program = path.join(buildDir, 'keelory-api', 'keelory-answer-eval');
if (!existsSync(program)) {
  console.log(`not measured: ${program} is not built (it is built with the tests)`);
} else {
  const run = spawnSync(program, process.argv.slice(2), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  process.stdout.write(run.stdout);
  process.exitCode = run.status ?? 1;
}
