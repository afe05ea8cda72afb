// The Workflows screen with a 10,000-step workflow, in the real program (scripts/bench
// workflows runs it under xvfb-run): the import through "Import from file…" until the strip
// shows its first cards and the status bar counts every step, and the selection of a step
// (first, middle, last; each a few times) from the click on its card, scrolled into view
// beforehand as a user would, until the step's panel is drawn and laid out. Medians are
// printed. The workflow is an input, 9,998 "Shift timing" steps and "Create subtitle file",
// chained.
//
//   node tests/speed/workflow_bench.mjs PROGRAM [--steps N] [--rounds N]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { createSuite, ok, withProgram } from '../e2e/harness.mjs';

const flag = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Math.max(1, Number(process.argv[at + 1]) || fallback) : fallback;
};
const steps = flag('--steps', 10000);
const rounds = flag('--rounds', 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function longWorkflow(count) {
  const node = (id, type, config) => ({ id, type, version: 1, position: { x: 0, y: 0 }, config });
  const nodes = [
    node('in', 'input.subtitles', { paths: ['/films/a.srt'], includeSubfolders: false }),
    ...Array.from({ length: count - 2 }, (_, i) => node(`s${i}`, 'subtitles.shift', { seconds: 1 })),
    node('out', 'subtitles.makeFile', { format: 'srt', rewrap: false }),
  ];
  const connections = nodes.slice(1).map((target, i) => ({
    id: `e${i}`, source: nodes[i].id, sourcePort: 'subtitles', target: target.id, targetPort: 'subtitles',
  }));
  const stamp = '2025-01-01T00:00:00.000Z';
  return { schemaVersion: 1, id: 'wf-long', name: 'Long', createdAt: stamp, updatedAt: stamp, nodes, connections, execution: { onFileError: 'continue' } };
}

const suite = createSuite('workflow-bench');
const file = join(suite.work, 'long.json');
writeFileSync(file, JSON.stringify(longWorkflow(steps), null, 2));

await withProgram(suite, async (session) => {
  await session.navigate('quillora://app/workflows');
  await session.waitFor(`const h1 = document.querySelector('h1'); return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'Workflows';`, { what: 'the Workflows screen' });
  await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Open')).click(); return true;`);
  await session.waitFor(`return document.body.innerText.includes('Import from file');`, { what: 'the open dialog' });
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [file] }] });
  const importStart = Date.now();
  await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Import from file')).click(); return true;`);
  await session.waitFor(
    `return !!document.querySelector('[data-testid="step-card"][data-node="in"]') && document.body.innerText.replace(/(\\d)[,\\u00a0\\u202f](?=\\d{3})/g, '$1').includes('${steps} steps');`,
    { what: 'the imported steps', timeoutMs: 600000 },
  );
  const importMs = Date.now() - importStart;
  const times = { first: [], middle: [], last: [] };
  const places = { first: 2, middle: Math.floor(steps / 2), last: steps };
  const nodeOf = (number) => (number === 1 ? 'in' : number === steps ? 'out' : `s${number - 2}`);
  // The strip draws the rows in view: scroll the page towards the card's row until it is drawn.
  const bringIntoView = async (number) => {
    for (let attempt = 0; attempt < 50; attempt++) {
      const found = await session.execute(`
        const card = document.querySelector('[data-testid="step-card"][data-node="' + arguments[0] + '"]');
        if (card) { card.scrollIntoView({ block: 'center' }); return true; }
        const strip = document.querySelector('[data-testid="step-strip"]');
        const main = strip.closest('main');
        const numbers = [...strip.querySelectorAll('[data-testid="step-card"]')].map((c) => Number(/^Step (\\d+)/.exec(c.getAttribute('aria-label'))[1]));
        const below = arguments[1] > Math.max(...numbers);
        const stripTop = strip.getBoundingClientRect().top - main.getBoundingClientRect().top + main.scrollTop;
        const guess = stripTop + ((arguments[1] - 1) / arguments[2]) * strip.offsetHeight - main.clientHeight / 2;
        const moved = below ? Math.max(guess, main.scrollTop + main.clientHeight / 2) : Math.min(guess, main.scrollTop - main.clientHeight / 2);
        main.scrollTop = moved;
        return false;`, [nodeOf(number), number, steps]);
      if (found) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`step ${number} was never drawn`);
  };
  for (let round = 0; round < rounds; round++) {
    for (const [name, number] of Object.entries(places)) {
      await bringIntoView(number);
      // Clicking an empty part of the strip first clears the selection, so each click selects.
      const ms = await session.execute(`
        const strip = document.querySelector('[data-testid="step-strip"]');
        strip.dispatchEvent(new MouseEvent('click', { bubbles: true }));
        const card = document.querySelector('[data-testid="step-card"][data-node="' + arguments[1] + '"]');
        const started = performance.now();
        card.click();
        const heading = document.querySelector('[data-testid="step-panel"] h2');
        if (!heading || !heading.textContent.startsWith('Step ' + arguments[0] + ' ·')) return -1;
        void document.body.offsetHeight;
        return performance.now() - started;`, [number, nodeOf(number)]);
      if (ms < 0) throw new Error(`selecting step ${number} did not show its panel`);
      times[name].push(ms);
    }
  }
  console.log(`workflow of ${steps.toLocaleString('en')} steps: import until the strip shows ${importMs} ms`);
  for (const [name, values] of Object.entries(times)) {
    console.log(`  select the ${name} step (step ${places[name]}): median ${median(values).toFixed(1)} ms over ${values.length} (max ${Math.max(...values).toFixed(1)} ms)`);
  }
}, { ready: null });
await suite.finish(async () => {});
