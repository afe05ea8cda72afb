// End-to-end dub of a short video in the real program under Xvfb, through the screens alone and
// offline: the dubbing runtime reported installed by the harness, the engine's stand-in back end
// speaking through espeak-ng, Debian's ffmpeg preparing, cutting, mixing and saving. A new
// project from a video and two subtitle files, one speaker split off by hand, a dub stopped while
// speaking and resumed, the export into a new file, and a dub again with nothing left to do.
// The saved file is checked with ffprobe and its new track measured with ffmpeg's filters.
//
//   node tests/e2e/offline-dub.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test, the time of each run and stage, and last "e2e: N passed, N failed".
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

import { bodyText, check, clickOrFail, createSuite, installDubbingRuntime, installFfmpeg, newDubbingWithVideo, ok, shootBothSizes, waitUntil, withProgram } from './harness.mjs';

// The stand-in engine waits 4 s before each request, so a stop lands while a line is spoken even
// after two screenshots on a busy machine. Every outside address of the program points at a
// closed port on this computer: the dub needs none.
const suite = createSuite('offline-dub', {
  home: true,
  env: { QUILLORA_DUBBING_BACKEND: 'standin', QUILLORA_DUBBING_STANDIN_DELAY: '4', QUILLORA_ENDPOINTS_BASE: 'http://127.0.0.1:9' },
});
const { appData, home, test } = suite;

const videos = join(home, 'Videos');
const video = join(videos, 'Morning Talk.mp4');
const englishSubtitles = join(videos, 'Morning Talk.en.srt');
const spanishSubtitles = join(videos, 'Morning Talk.es.srt');
const DURATION = 26;
// The line windows (seconds) with their English and short Spanish texts: espeak-ng says each
// Spanish line in well under two seconds, so the end of every window is free of speech.
const LINES = [
  [2, 6, 'Good morning, everybody.', 'Buenos días.'],
  [8, 12, 'How are you today?', '¿Qué tal?'],
  [14, 18, 'I am very well, thank you.', 'Muy bien.'],
  [20, 24, 'See you tomorrow.', 'Hasta mañana.'],
];
const DIALOGUE_HZ = 440;
const BACKGROUND_HZ = 1000;

const srtTime = (seconds) => `00:00:${String(seconds).padStart(2, '0')},000`;
const srt = (column) => LINES.map((line, i) => `${i + 1}\n${srtTime(line[0])} --> ${srtTime(line[1])}\n${line[column]}\n`).join('\n');

// The "dialogue" is a 440 Hz tone inside the windows, the same on both channels; the background a
// 1 kHz tone inverted on the right channel, so mid and side split the two.
function makeFixtures() {
  mkdirSync(videos, { recursive: true });
  const gate = LINES.map(([start, end]) => `between(t\\,${start}\\,${end})`).join('+');
  const dialogue = `0.25*sin(2*PI*${DIALOGUE_HZ}*t)*(${gate})`;
  const background = `0.08*sin(2*PI*${BACKGROUND_HZ}*t)`;
  execFileSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=10:duration=${DURATION}`,
    '-f', 'lavfi', '-i', `aevalsrc=exprs=${dialogue}+${background}|${dialogue}-${background}:s=48000:d=${DURATION}`,
    '-metadata:s:a:0', 'language=eng',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '192k', '-shortest', video,
  ]);
  writeFileSync(englishSubtitles, srt(2));
  writeFileSync(spanishSubtitles, srt(3));
}

const probeStreams = (path) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', path]).toString()).streams;
const probeDuration = (path) => Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path]).toString().trim());

// The RMS levels (dB) of one audio stream of a file over spans {start, end, bandHz}, in one run of
// ffmpeg: each span cut out, band-passed around bandHz (twice, for a steeper skirt) when given,
// and measured by its own astats.
function rmsLevels(path, stream, spans) {
  const chains = spans.map(({ start, end, bandHz }, i) => {
    const band = bandHz ? Array(2).fill(`bandpass=f=${bandHz}:width_type=q:w=8`) : [];
    return [`[in${i}]atrim=start=${start}:end=${end}`, ...band, `astats=measure_perchannel=none:measure_overall=RMS_level[out${i}]`].join(',');
  });
  const graph = [`[0:a:${stream}]asplit=${spans.length}${spans.map((_, i) => `[in${i}]`).join('')}`, ...chains].join(';');
  const outputs = spans.flatMap((_, i) => ['-map', `[out${i}]`, '-f', 'null', '-']);
  const run = spawnSync('ffmpeg', ['-nostats', '-v', 'info', '-i', path, '-filter_complex', graph, ...outputs], { encoding: 'utf8' });
  // Each astats names itself by its place in the graph, which follows the order of the spans.
  const found = [...run.stderr.matchAll(/\[Parsed_astats_(\d+) @ [^\]]*\] RMS level dB: (-?[\d.]+|-inf)/g)]
    .map((match) => [Number(match[1]), match[2] === '-inf' ? -Infinity : Number(match[2])])
    .sort((x, y) => x[0] - y[0]);
  check(run.status === 0 && found.length === spans.length, `ffmpeg could not measure ${path}: ${run.stderr.slice(-600)}`);
  return found.map(([, level]) => level);
}

const sha256 = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const round = (value) => Math.round(value * 10) / 10;

// The project as saved, and its folder.
let projectId = null;
const projectFile = () => join(appData, 'dubbing_projects', `${projectId}.json`);
const projectFolder = () => join(appData, 'dubbing_projects', projectId);
const saved = () => JSON.parse(readFileSync(projectFile(), 'utf8'));
const takenLines = () => saved().segments.filter((line) => line.generation).map((line) => line.id);

// The stand-in engine's log lines in the program's log ("[stand-in] tts.generate <take>"), from a
// position of the log on.
const engineLog = (from = 0) => suite.programLog().slice(from).split('\n').filter((line) => line.includes('[stand-in] '));
// The lines the engine was asked to speak, in order: a take's file name begins with its line's id.
const spokenLineIds = (from, ids) =>
  engineLog(from)
    .map((line) => /\[stand-in\] tts\.generate (.*)$/.exec(line)?.[1])
    .filter(Boolean)
    .map((take) => ids.find((id) => basename(take).startsWith(`${id}-`)) ?? take);
const enginePids = () => engineLog().map((line) => /\[stand-in\] process (\d+)$/.exec(line)?.[1]).filter(Boolean).map(Number);

// Notes in the page when a stage of the run panel changes its state, to time the stages.
const WATCH_STAGES = `if (!window.__e2eStages) {
    window.__e2eStages = [];
    const seen = new Map();
    const note = () => {
      for (const item of document.querySelectorAll('section[aria-label="Dubbing run"] li[data-status]')) {
        const label = item.textContent.trim();
        if (seen.get(label) !== item.dataset.status) {
          seen.set(label, item.dataset.status);
          window.__e2eStages.push({ label, status: item.dataset.status, at: Date.now() });
        }
      }
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-status'] });
  }
  return true;`;

// How long each stage ran: from "running" to the next "done" of the same stage.
function stageTimes(events) {
  const times = [];
  const started = new Map();
  for (const { label, status, at } of events) {
    if (status === 'running') started.set(label, at);
    if (status === 'done' && started.has(label)) {
      times.push(`${label} ${round((at - started.get(label)) / 1000)} s`);
      started.delete(label);
    }
  }
  return times;
}

const runPanelText = (session) => session.execute(`return document.querySelector('section[aria-label="Dubbing run"]')?.innerText ?? '';`);
const waitForPanel = (session, sentence, timeoutMs = 120000) =>
  waitUntil(async () => (await runPanelText(session)).includes(sentence), { what: `"${sentence}" in the run panel`, timeoutMs, intervalMs: 100, detail: () => runPanelText(session) });

// Chooses an option of a select as a person would, so the page hears the change.
async function choose(session, selector, value) {
  const chosen = await session.execute(
    `const [selector, value] = arguments;
     const select = document.querySelector(selector);
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return select.value;`,
    [selector, value],
  );
  check(chosen === value, `${selector} has no option ${value}`);
}

// Clicks the "Add subtitles" button of the field around a select.
const addSubtitlesFor = (session, selector) =>
  session.execute(
    `const has = (el) => [...el.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Add subtitles'));
     let field = document.querySelector(arguments[0]);
     while (field && !has(field)) field = field.parentElement;
     if (!field || field.querySelectorAll('select').length !== 1) return false;
     has(field).click();
     return true;`,
    [selector],
  );

async function pickSubtitles(session, selector, path) {
  await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [path] }] });
  check(await addSubtitlesFor(session, selector), `no "Add subtitles" button beside ${selector}`);
  await session.waitFor(`return document.querySelector('[role="dialog"]').innerText.includes(arguments[0]);`, { what: `${basename(path)} chosen`, args: [basename(path)] });
}

const timings = [];
const clock = () => Date.now();

await suite.finish(async () => {
  makeFixtures();
  installFfmpeg(appData);
  installDubbingRuntime(appData);
  const originalStreams = probeStreams(video);
  const originalDuration = probeDuration(video);
  let exported = null;

  await withProgram(suite, async (session) => {
    await test('a new dubbing project from the video, its English subtitles and their Spanish translation', async () => {
      check(await session.execute(`const link = [...document.querySelectorAll('nav a')].find((a) => a.textContent.includes('Dubbing')); if (!link) return false; link.click(); return true;`), 'the sidebar has no Dubbing entry');
      await session.waitFor(`return document.querySelector('h1')?.textContent === 'Dubbing';`, { what: 'the Dubbing home' });
      const languages = await newDubbingWithVideo(session, video);
      check(JSON.stringify(languages) === '["en","es"]', `the languages are ${JSON.stringify(languages)}`);
      await choose(session, '#dub-dialogue', 'subtitle');
      await pickSubtitles(session, '#dub-dialogue', englishSubtitles);
      await choose(session, '#dub-translation', 'file');
      await pickSubtitles(session, '#dub-translation', spanishSubtitles);
      await session.execute(`[...document.querySelectorAll('label')].find((l) => l.textContent.includes('I have the rights and permission')).click(); return true;`);
      await clickOrFail(session, 'Create dubbing');
      await session.waitFor(`return /^\\/dubbing\\/dub-/.test(location.pathname) && document.querySelectorAll('[data-line-id]').length === ${LINES.length};`, { what: 'the new project with its lines' });
      projectId = (await session.execute('return location.pathname;')).split('/').pop();
      const lines = saved().segments.map((line) => [line.startSec, line.endSec, line.sourceText, line.translatedText]);
      check(JSON.stringify(lines) === JSON.stringify(LINES), `the project's lines are ${JSON.stringify(lines)}`);
    });

    await test('every line selected and split off makes one speaker', async () => {
      for (let number = 1; number <= LINES.length; number++) {
        await session.execute(`document.querySelector('input[aria-label="Select line ${number}"]').click(); return true;`);
      }
      await clickOrFail(session, `Split off ${LINES.length}`);
      await waitUntil(() => saved().speakers.length === 1 && saved().segments.every((line) => line.speakerId === saved().speakers[0].id), {
        what: 'one speaker for every line in the project file',
        detail: () => JSON.stringify(saved().speakers),
      });
    });

    await test('Dub, stopped while speaking the lines, shows the run panel and keeps the lines spoken so far', async () => {
      await session.execute(WATCH_STAGES);
      const started = clock();
      await clickOrFail(session, 'Dub');
      await waitForPanel(session, 'Speaking the lines ·');
      await shootBothSizes(session, 'offline-dub-speaking', ['Preparing the audio', 'Speaking the lines', 'of 4 lines', 'Stop']);
      await waitUntil(() => takenLines().length > 0, { what: 'a first take in the project file', timeoutMs: 60000 });
      const stopped = clock();
      await clickOrFail(session, 'Stop');
      await waitForPanel(session, 'Stopped');
      timings.push(`first run, to "Stopped": ${round((clock() - started) / 1000)} s (the stop itself ${round((clock() - stopped) / 1000)} s)`);
      check(takenLines().length < LINES.length, 'every line was spoken before the stop took effect');
      const failures = saved().segments.filter((line) => line.lastFailure !== null);
      check(failures.length === 0, `the stop was recorded as a failure: ${JSON.stringify(failures.map((line) => line.lastFailure))}`);
      check((await bodyText(session)).includes('Resume dubbing'), 'the main button does not offer "Resume dubbing"');
    });

    await test('Resume dubbing speaks only the lines without a take, until "Dub ready"', async () => {
      const before = takenLines();
      const logFrom = suite.programLog().length;
      const started = clock();
      await clickOrFail(session, 'Resume dubbing');
      await waitForPanel(session, 'Dub ready');
      timings.push(`resumed run, to "Dub ready": ${round((clock() - started) / 1000)} s`);
      const missing = saved().segments.map((line) => line.id).filter((id) => !before.includes(id));
      const spoken = spokenLineIds(logFrom, saved().segments.map((line) => line.id));
      check(JSON.stringify(spoken) === JSON.stringify(missing), `the resumed run spoke ${JSON.stringify(spoken)}, the lines without a take were ${JSON.stringify(missing)}`);
      const project = saved();
      check(project.segments.every((line) => line.generation && existsSync(line.generation.audioPath)), 'a line has no take file');
      const folder = projectFolder();
      const speaker = project.speakers[0];
      const files = [
        'source/separation_input.wav',
        'stems/dialogue.wav',
        'stems/background.wav',
        'mix/dub.flac',
      ];
      for (const file of files) check(existsSync(join(folder, file)), `the project folder has no ${file}`);
      const clips = readdirSync(join(folder, 'references', speaker.id));
      check(clips.length === 1 && project.references.length === 1 && project.references[0].filePath === join(folder, 'references', speaker.id, clips[0]), `the voice samples are ${JSON.stringify(clips)}, the project lists ${JSON.stringify(project.references)}`);
      const takes = readdirSync(join(folder, 'generated', speaker.id)).sort();
      const listed = project.segments.map((line) => basename(line.generation.audioPath)).sort();
      check(JSON.stringify(takes) === JSON.stringify(listed), `the take files are ${JSON.stringify(takes)}, the project lists ${JSON.stringify(listed)}`);
    });

    await test('Export into a new file beside the video, played by default, until "Dubbed video saved"', async () => {
      await clickOrFail(session, 'Export');
      await session.waitFor(`return !!document.querySelector('#dub-export-output');`, { what: 'the export dialog' });
      await choose(session, '#dub-export-output', 'new-file');
      await session.execute(`const s = document.querySelector('[role="switch"][aria-label="Play the dub by default"]'); if (s.getAttribute('aria-checked') !== 'true') s.click(); return true;`);
      await session.waitFor(`return document.querySelector('[role="switch"][aria-label="Play the dub by default"]').getAttribute('aria-checked') === 'true';`, { what: 'the dub played by default' });
      const started = clock();
      check(await session.execute(`const b = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim().endsWith('Export')); if (!b || b.disabled) return false; b.click(); return true;`), 'the dialog\'s Export button is missing or disabled');
      await waitForPanel(session, 'Dubbed video saved');
      timings.push(`export run, to "Dubbed video saved": ${round((clock() - started) / 1000)} s`);
      const names = readdirSync(videos).filter((name) => name.endsWith('.mp4') && name !== basename(video));
      check(names.length === 1, `beside the video are ${JSON.stringify(readdirSync(videos))}`);
      exported = join(videos, names[0]);
      check((await runPanelText(session)).includes(exported), `the run panel does not show ${exported}`);
      await shootBothSizes(session, 'offline-dub-saved', ['Dubbed video saved', 'Show in folder', names[0]]);
    });

    await test('the saved video copies the picture and adds a default Spanish track as long as the original', async () => {
      const streams = probeStreams(exported);
      const pictures = streams.filter((s) => s.codec_type === 'video');
      const sounds = streams.filter((s) => s.codec_type === 'audio');
      const picture = originalStreams.find((s) => s.codec_type === 'video');
      const keys = ['codec_name', 'profile', 'width', 'height', 'pix_fmt', 'r_frame_rate', 'nb_frames', 'bit_rate'];
      check(pictures.length === 1 && keys.every((key) => pictures[0][key] === picture[key]), `the picture changed: ${JSON.stringify(keys.map((key) => [key, picture[key], pictures[0]?.[key]]))}`);
      check(sounds.length === 2, `the saved video has ${sounds.length} audio streams`);
      const dub = sounds.find((s) => s.tags?.language === 'spa');
      const original = sounds.find((s) => s !== dub);
      check(dub && dub.disposition.default === 1 && original.disposition.default === 0, `the tracks are ${JSON.stringify(sounds.map((s) => [s.tags?.language, s.disposition.default]))}`);
      check(Math.abs(Number(dub.duration) - originalDuration) <= 0.1, `the dub track lasts ${dub.duration} s, the original ${originalDuration} s`);
    });

    await test('the new track: the takes over the background, the dialogue gone after each take, the background between the windows', async () => {
      const streams = probeStreams(exported).filter((s) => s.codec_type === 'audio');
      const dub = streams.findIndex((s) => s.tags?.language === 'spa');
      const original = streams.findIndex((s) => s.tags?.language !== 'spa');
      const takes = saved().segments.map((line) => ({ id: line.id, start: line.startSec, end: line.endSec, takeEnd: line.startSec + line.generation.durationSec }));
      for (const take of takes) check(take.takeEnd < take.end - 1, `the take of ${take.id} ends at ${take.takeEnd} s, too near its window's end to measure after it`);
      const gaps = [[0.3, 1.7], [6.5, 7.5], [24.5, 25.5]].map(([start, end]) => ({ start, end, bandHz: BACKGROUND_HZ }));
      const afterTakes = takes.map((take) => ({ start: take.takeEnd + 0.3, end: take.end - 0.2, bandHz: DIALOGUE_HZ }));
      const whileSpeaking = takes.map((take) => ({ start: take.start + 0.1, end: Math.min(take.takeEnd, take.start + 0.8) }));
      const [backgroundAlone, ...dubbed] = rmsLevels(exported, dub, [{ start: 0.3, end: 1.7 }, ...whileSpeaking, ...afterTakes, ...gaps]);
      const originals = rmsLevels(video, original, [...afterTakes, ...gaps]);
      const findings = [];
      takes.forEach((take, i) => {
        const [speaking, dialogueBefore, dialogueAfter] = [dubbed[i], originals[i], dubbed[takes.length + i]];
        findings.push(`${take.id}: take ${round(speaking)} dB over background ${round(backgroundAlone)} dB, 440 Hz ${round(dialogueBefore)} -> ${round(dialogueAfter)} dB`);
        check(speaking > backgroundAlone + 6, `while the take of ${take.id} plays the track is not clearly louder than the background: ${findings.at(-1)}`);
        check(dialogueAfter < dialogueBefore - 40, `the dialogue after the take of ${take.id} is not 40 dB below the original's: ${findings.at(-1)}`);
      });
      gaps.forEach(({ start, end }, i) => {
        const [before, after] = [originals[takes.length + i], dubbed[2 * takes.length + i]];
        findings.push(`${start}-${end} s: 1 kHz ${round(before)} -> ${round(after)} dB`);
        check(Math.abs(after - before) <= 3, `the background between the windows changed at ${start}-${end} s: ${findings.at(-1)}`);
      });
      console.log(`     ${findings.join('\n     ')}`);
    });

    await test('Dub again finishes with no engine request and the mix untouched', async () => {
      const mix = join(projectFolder(), 'mix', 'dub.flac');
      const before = { sha: sha256(mix), modified: statSync(mix).mtimeMs };
      const logFrom = suite.programLog().length;
      await clickOrFail(session, 'Dub');
      await waitForPanel(session, 'Dub ready');
      const requests = engineLog(logFrom);
      check(requests.length === 0, `the engine was asked: ${requests.join('\n')}`);
      check(sha256(mix) === before.sha && statSync(mix).mtimeMs === before.modified, 'mix/dub.flac was written again');
    });

    const stages = stageTimes(await session.execute('return window.__e2eStages || [];'));
    console.log(`     wall time: ${timings.join('; ')}`);
    console.log(`     stages: ${stages.join('; ')}`);

    await test('the Dubbing home lists the dubbed project', async () => {
      await clickOrFail(session, 'All dubbing projects');
      await session.waitFor(`return document.querySelector('h1')?.textContent === 'Dubbing' && document.querySelector('[data-testid="project-counts"]')?.textContent === '4 generated';`, {
        what: 'the project in the Dubbing home with its four spoken lines',
      });
      await shootBothSizes(session, 'offline-dub-home', ['Morning Talk', 'English to Spanish · 4 lines · Last edited', '4 generated']);
    });
  });

  await test('after quitting, no engine process the program started is left', async () => {
    const pids = enginePids();
    check(pids.length > 0, 'the engine never said its process id');
    await waitUntil(() => pids.every((pid) => !existsSync(`/proc/${pid}`)), { what: `the engine processes ${pids.join(', ')} gone`, timeoutMs: 20000 });
  });
});
